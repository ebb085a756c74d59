-- Procedures the outbox upload calls. Every one checks that the caller owns
-- the shop or is an active member of it before it touches a row.

-- Sale effects booked per (shop, operation, line): a replay of an upload
-- applies only the lines that no earlier run applied.
CREATE TABLE IF NOT EXISTS public.upload_sale_effects_applied (
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  line_index integer NOT NULL,
  kind text NOT NULL,
  entity_id text NOT NULL,
  delta double precision NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, operation_id, line_index)
);
REVOKE ALL ON public.upload_sale_effects_applied FROM PUBLIC;

-- Stock, machine and wallet changes of one sale, in one transaction.
-- p_effects: [{"line": i, "kind": "product|machine|wallet", "entity_id": id, "delta": signed change}].
-- A wallet's usage counters grow by the amount it sends (negative delta) for
-- the given day (YYYY-MM-DD) and month (YYYY-MM). Returns the lines applied now.
CREATE OR REPLACE FUNCTION public.v2_apply_sale_side_effects(
  p_shop_id text, p_operation_id text, p_device_id text, p_day text, p_month text, p_effects jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  e jsonb;
  v_line integer;
  v_kind text;
  v_id text;
  v_delta double precision;
  v_applied integer := 0;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  FOR e IN SELECT value FROM jsonb_array_elements(coalesce(p_effects, '[]'::jsonb)) LOOP
    v_line := (e->>'line')::integer;
    v_kind := e->>'kind';
    v_id := e->>'entity_id';
    v_delta := coalesce((e->>'delta')::double precision, 0);
    IF v_kind NOT IN ('product', 'machine', 'wallet') THEN
      RAISE EXCEPTION 'unknown effect kind %', v_kind USING ERRCODE = '22023';
    END IF;
    INSERT INTO upload_sale_effects_applied (shop_id, operation_id, line_index, kind, entity_id, delta)
    VALUES (p_shop_id, p_operation_id, v_line, v_kind, v_id, v_delta)
    ON CONFLICT DO NOTHING;
    CONTINUE WHEN NOT FOUND;
    v_applied := v_applied + 1;
    IF v_kind = 'product' THEN
      UPDATE v2_products SET count = count + v_delta, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND id = v_id;
    ELSIF v_kind = 'machine' THEN
      UPDATE v2_machines SET balance = balance + v_delta, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND id = v_id;
    ELSE
      UPDATE v2_wallets SET
        current_balance = current_balance + v_delta,
        daily_usage = CASE WHEN v_delta >= 0 THEN daily_usage
                           WHEN last_update_day = p_day THEN daily_usage + abs(v_delta) ELSE abs(v_delta) END,
        monthly_usage = CASE WHEN v_delta >= 0 THEN monthly_usage
                             WHEN last_update_month = p_month THEN monthly_usage + abs(v_delta) ELSE abs(v_delta) END,
        last_update_day = CASE WHEN v_delta >= 0 THEN last_update_day ELSE p_day END,
        last_update_month = CASE WHEN v_delta >= 0 THEN last_update_month ELSE p_month END,
        updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND id = v_id;
    END IF;
  END LOOP;
  RETURN v_applied;
END
$$;

-- Books a cash amount on the treasury account linked to a source (a category
-- by name, a machine or wallet by id, else by name). False when no account is
-- linked. One movement id is booked once: the movement is a v2_treasuries row
-- whose firebase_doc_id is the movement id, tied to the account by treasury_id.
ALTER TABLE public.v2_treasuries ADD COLUMN IF NOT EXISTS treasury_id text;

CREATE OR REPLACE FUNCTION public.v2_apply_linked_treasury_move(
  p_shop_id text, p_source_type text, p_source_id text, p_source_name text, p_signed_amount double precision,
  p_title text, p_note text, p_happened_at timestamptz, p_movement_doc_id text, p_operation_id text,
  p_device_id text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_account text;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_movement_doc_id), '') = '' THEN
    RAISE EXCEPTION 'movement id is required' USING ERRCODE = '22023';
  END IF;
  SELECT l.treasury_id INTO v_account
    FROM v2_treasury_links l
   WHERE l.shop_id = p_shop_id AND NOT l.is_deleted AND l.source_type = p_source_type
     AND ((p_source_type <> 'category' AND p_source_id IS NOT NULL AND l.source_id = p_source_id)
          OR lower(trim(l.source_name)) = lower(trim(coalesce(p_source_name, ''))))
   ORDER BY (l.source_id IS NOT DISTINCT FROM p_source_id) DESC
   LIMIT 1;
  IF v_account IS NULL THEN
    RETURN false;
  END IF;
  INSERT INTO v2_treasuries (shop_id, firebase_doc_id, treasury_id, title, note, amount, type, happened_at,
                             operation_id, device_id)
  VALUES (p_shop_id, p_movement_doc_id, v_account, p_title, p_note, abs(p_signed_amount),
          CASE WHEN p_signed_amount >= 0 THEN 'IN' ELSE 'OUT' END, coalesce(p_happened_at, now()),
          p_operation_id, p_device_id)
  ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
  RETURN true;
END
$$;

-- Writes a product and returns the id of the server product that stands for
-- it: the requested one, else the shop's product with the same barcode.
CREATE OR REPLACE FUNCTION public.v2_upsert_product_resolving_barcode(
  p_shop_id text, p_requested_id text, p_name text, p_category_name text, p_classification_name text,
  p_group_name text, p_price_buy double precision, p_price_sell double precision,
  p_price_wholesale double precision, p_count double precision, p_barcode text, p_main_visible boolean,
  p_operation_id text, p_device_id text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text;
  v_barcode text := nullif(trim(coalesce(p_barcode, '')), '');
  v_uuid boolean := p_requested_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_requested_id), '') = '' THEN
    RAISE EXCEPTION 'product id is required' USING ERRCODE = '22023';
  END IF;
  SELECT id INTO v_id FROM v2_products
   WHERE shop_id = p_shop_id AND (id = p_requested_id OR firebase_doc_id = p_requested_id)
   ORDER BY (id = p_requested_id) DESC LIMIT 1;
  IF v_id IS NULL AND v_barcode IS NOT NULL THEN
    SELECT id INTO v_id FROM v2_products
     WHERE shop_id = p_shop_id AND lower(trim(barcode)) = lower(v_barcode)
     ORDER BY is_deleted, created_at LIMIT 1;
    IF v_id IS NOT NULL THEN
      -- Another device's product with this barcode: it is kept, with its stock.
      UPDATE v2_products SET name = coalesce(p_name, name), category_name = coalesce(p_category_name, category_name),
             classification_name = p_classification_name, group_name = p_group_name,
             price_buy = coalesce(p_price_buy, price_buy), price_sell = coalesce(p_price_sell, price_sell),
             price_wholesale = p_price_wholesale, main_visible = coalesce(p_main_visible, main_visible) OR main_visible,
             is_active = true, is_deleted = false, deleted_at = NULL, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE id = v_id;
      RETURN v_id;
    END IF;
  END IF;
  IF v_id IS NOT NULL THEN
    UPDATE v2_products SET name = coalesce(p_name, ''), category_name = coalesce(p_category_name, ''),
           classification_name = p_classification_name, group_name = p_group_name,
           price_buy = coalesce(p_price_buy, 0), price_sell = coalesce(p_price_sell, 0),
           price_wholesale = p_price_wholesale, count = coalesce(p_count, 0), barcode = v_barcode,
           main_visible = coalesce(p_main_visible, true), is_active = true, is_deleted = false, deleted_at = NULL,
           updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_id;
    RETURN v_id;
  END IF;
  v_id := CASE WHEN v_uuid THEN p_requested_id ELSE gen_random_uuid()::text END;
  INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, classification_name, group_name,
                           price_buy, price_sell, price_wholesale, count, barcode, main_visible, is_active,
                           operation_id, device_id)
  VALUES (v_id, p_shop_id, p_requested_id, coalesce(p_name, ''), coalesce(p_category_name, ''),
          p_classification_name, p_group_name, coalesce(p_price_buy, 0), coalesce(p_price_sell, 0),
          p_price_wholesale, coalesce(p_count, 0), v_barcode, coalesce(p_main_visible, true), true,
          p_operation_id, p_device_id);
  RETURN v_id;
END
$$;

-- Takes a product out of the main stock (soft deletion).
CREATE OR REPLACE FUNCTION public.v2_delete_product_from_main(
  p_shop_id text, p_product_id text, p_created_by text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  UPDATE v2_products SET is_deleted = true, deleted_at = now(), is_active = false, updated_at = now()
   WHERE shop_id = p_shop_id AND id = p_product_id AND NOT is_deleted;
END
$$;

-- Customers deleted for good stay deleted: an old upload of the same customer
-- cannot bring the row back until the shop recreates a customer of that name.
CREATE TABLE IF NOT EXISTS public.upload_customer_tombstones (
  shop_id text NOT NULL,
  customer_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  deleted_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, customer_id)
);
REVOKE ALL ON public.upload_customer_tombstones FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.upload_refuse_tombstoned_customer()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM upload_customer_tombstones t
              WHERE t.shop_id = NEW.shop_id
                AND (t.customer_id = NEW.id OR t.firebase_doc_id = NEW.firebase_doc_id)) THEN
    RAISE EXCEPTION 'customer % was deleted permanently', NEW.id USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS upload_refuse_tombstoned_customer ON public.v2_customers;
CREATE TRIGGER upload_refuse_tombstoned_customer BEFORE INSERT ON public.v2_customers
  FOR EACH ROW EXECUTE FUNCTION public.upload_refuse_tombstoned_customer();

CREATE OR REPLACE FUNCTION public.v2_allow_customer_recreation(p_shop_id text, p_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  DELETE FROM upload_customer_tombstones
   WHERE shop_id = p_shop_id AND lower(trim(name)) = lower(trim(coalesce(p_name, '')));
END
$$;

CREATE OR REPLACE FUNCTION public.v2_delete_customer_permanently(
  p_shop_id text, p_customer_id text, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  c record;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  SELECT id, firebase_doc_id, name INTO c FROM v2_customers WHERE shop_id = p_shop_id AND id = p_customer_id;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  INSERT INTO upload_customer_tombstones (shop_id, customer_id, firebase_doc_id, name)
  VALUES (p_shop_id, c.id, c.firebase_doc_id, c.name)
  ON CONFLICT (shop_id, customer_id) DO UPDATE SET deleted_at = now();
  DELETE FROM v2_customers WHERE shop_id = p_shop_id AND id = p_customer_id;
END
$$;

-- The id of the shop's live customer with this phone, else this name; a new
-- customer when there is none.
CREATE OR REPLACE FUNCTION public.v2_find_or_create_customer(
  p_shop_id text, p_name text, p_phone text DEFAULT NULL)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text;
  v_name text := trim(coalesce(p_name, ''));
  v_phone text := nullif(trim(coalesce(p_phone, '')), '');
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF v_name = '' THEN
    RAISE EXCEPTION 'customer name is required' USING ERRCODE = '22023';
  END IF;
  IF v_phone IS NOT NULL THEN
    SELECT id INTO v_id FROM v2_customers WHERE shop_id = p_shop_id AND NOT is_deleted AND phone = v_phone LIMIT 1;
  END IF;
  IF v_id IS NULL THEN
    SELECT id INTO v_id FROM v2_customers WHERE shop_id = p_shop_id AND NOT is_deleted AND name = v_name LIMIT 1;
  END IF;
  IF v_id IS NULL THEN
    INSERT INTO v2_customers (shop_id, name, phone) VALUES (p_shop_id, v_name, v_phone) RETURNING id INTO v_id;
    UPDATE v2_customers SET firebase_doc_id = v_id WHERE id = v_id;
  END IF;
  RETURN v_id;
END
$$;

REVOKE EXECUTE ON FUNCTION
  public.v2_apply_sale_side_effects(text, text, text, text, text, jsonb),
  public.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text, text),
  public.v2_upsert_product_resolving_barcode(text, text, text, text, text, text, double precision, double precision,
                                             double precision, double precision, text, boolean, text, text),
  public.v2_delete_product_from_main(text, text, text),
  public.v2_allow_customer_recreation(text, text),
  public.v2_delete_customer_permanently(text, text, text, text),
  public.v2_find_or_create_customer(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_apply_sale_side_effects(text, text, text, text, text, jsonb),
  public.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text, text),
  public.v2_upsert_product_resolving_barcode(text, text, text, text, text, text, double precision, double precision,
                                             double precision, double precision, text, boolean, text, text),
  public.v2_delete_product_from_main(text, text, text),
  public.v2_allow_customer_recreation(text, text),
  public.v2_delete_customer_permanently(text, text, text, text),
  public.v2_find_or_create_customer(text, text, text) TO authenticated;
