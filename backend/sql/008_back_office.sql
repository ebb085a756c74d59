-- Back-office uploads: purchases and their stock, machine and wallet top-ups.
--
-- Server counts move only by operations. Every stock change an operation
-- causes (sale, purchase, return, repair part, warehouse move) goes through
-- private.v2_apply_stock_delta_once, booked once per (operation, line) in
-- upload_sale_effects_applied, so a replayed upload never counts twice. A
-- product upload sets the count only when the device says so (a count field,
-- a stocktaking): a null count keeps the server's count.

CREATE OR REPLACE FUNCTION private.v2_apply_stock_delta_once(
  p_shop_id text, p_operation_id text, p_line integer, p_product_id text, p_delta double precision,
  p_device_id text, p_floor_zero boolean DEFAULT false)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  INSERT INTO upload_sale_effects_applied (shop_id, operation_id, line_index, kind, entity_id, delta)
  VALUES (p_shop_id, p_operation_id, p_line, 'product', p_product_id, p_delta)
  ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  UPDATE v2_products
     SET count = CASE WHEN p_floor_zero THEN greatest(count + p_delta, 0) ELSE count + p_delta END,
         updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_product_id OR firebase_doc_id = p_product_id);
  IF NOT FOUND THEN
    -- Not on the server yet (its own upload waits for a retry): the line is
    -- not booked, so the operation's retry applies it.
    RAISE EXCEPTION 'product % not found', p_product_id USING ERRCODE = 'P0002';
  END IF;
  RETURN true;
END
$$;
REVOKE ALL ON FUNCTION private.v2_apply_stock_delta_once(text, text, integer, text, double precision, text, boolean)
  FROM PUBLIC;

-- The stock a purchase adds: p_lines [{"line": i, "product_id": id, "delta": quantity}].
-- Returns the lines applied by this call.
CREATE OR REPLACE FUNCTION public.v2_apply_purchase_stock_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_lines jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  e jsonb;
  v_applied integer := 0;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, 'purchase.create');
  FOR e IN SELECT value FROM jsonb_array_elements(coalesce(p_lines, '[]'::jsonb)) LOOP
    IF private.v2_apply_stock_delta_once(p_shop_id, p_operation_id, (e->>'line')::integer, e->>'product_id',
                                         coalesce((e->>'delta')::double precision, 0), p_device_id) THEN
      v_applied := v_applied + 1;
    END IF;
  END LOOP;
  RETURN v_applied;
END
$$;

-- Books a purchase's paid cash once per (invoice, operation): each line's
-- share (its total over the lines' total, times the paid amount) leaves the
-- account linked to its category as "<doc>_purchase_category_<i>"; what no
-- account carries leaves the drawer as "<doc>_purchase_paid". The movement
-- ids make every later call a no-op. p_lines: [{"total": t, "category": name}].
CREATE OR REPLACE FUNCTION public.v2_settle_purchase_cash_once(
  p_shop_id text, p_invoice_id text, p_operation_id text, p_device_id text, p_lines jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  inv record;
  e record;
  v_doc text;
  v_sum double precision := 0;
  v_share double precision;
  v_rest double precision;
  v_total double precision;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, 'purchase.create');
  SELECT id, firebase_doc_id, invoice_number, paid_amount, coalesce(happened_at, created_at) AS at
    INTO inv FROM v2_invoices WHERE shop_id = p_shop_id AND id = p_invoice_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'purchase invoice % not found', p_invoice_id USING ERRCODE = 'P0002';
  END IF;
  IF inv.paid_amount <= 0.0001 THEN
    RETURN;
  END IF;
  v_doc := coalesce(inv.firebase_doc_id, inv.id);
  SELECT coalesce(sum(coalesce((value->>'total')::double precision, 0)), 0) INTO v_sum
    FROM jsonb_array_elements(coalesce(p_lines, '[]'::jsonb));
  v_rest := inv.paid_amount;
  IF v_sum > 0.0001 THEN
    v_rest := 0;
    FOR e IN SELECT value, ordinality - 1 AS i FROM jsonb_array_elements(coalesce(p_lines, '[]'::jsonb))
             WITH ORDINALITY LOOP
      v_total := coalesce((e.value->>'total')::double precision, 0);
      CONTINUE WHEN v_total <= 0.0001;
      v_share := v_total / v_sum * inv.paid_amount;
      IF NOT private.v2_apply_linked_treasury_move(
            p_shop_id, 'category', NULL, trim(coalesce(e.value->>'category', '')), -v_share,
            'صرف من فاتورة شراء #' || inv.invoice_number,
            'invoice_id: ' || v_doc || ' | category: ' || trim(coalesce(e.value->>'category', '')),
            inv.at, v_doc || '_purchase_category_' || e.i, p_operation_id, p_device_id) THEN
        v_rest := v_rest + v_share;
      END IF;
    END LOOP;
  END IF;
  IF v_rest > 0.0001 THEN
    INSERT INTO v2_treasuries (shop_id, firebase_doc_id, title, note, amount, type, happened_at, operation_id,
                               device_id)
    VALUES (p_shop_id, v_doc || '_purchase_paid', 'صرف من فاتورة شراء #' || inv.invoice_number,
            'invoice_id: ' || v_doc, v_rest, 'OUT', inv.at, p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
  END IF;
END
$$;

-- Top-ups booked once per operation id.
CREATE TABLE IF NOT EXISTS public.upload_resource_charges_applied (
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  kind text NOT NULL,
  resource_id text NOT NULL,
  amount double precision NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, operation_id)
);
REVOKE ALL ON public.upload_resource_charges_applied FROM PUBLIC;

-- A machine or wallet top-up: the balance (and a wallet's usage) rises by the
-- amount; cash leaves the account linked to the resource as
-- "<id>_<kind>_cash_<op>", else the drawer under the same id; a top-up on
-- credit owes the named person "<op>_<kind>_credit". Once per operation id.
CREATE OR REPLACE FUNCTION public.v2_charge_resource_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_kind text, p_resource_id text, p_resource_name text,
  p_amount double precision, p_cash boolean, p_person_name text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_day text := to_char(now(), 'YYYY-MM-DD');
  v_month text := to_char(now(), 'YYYY-MM');
  v_label text;
  v_person text := nullif(trim(coalesce(p_person_name, '')), '');
  v_move text;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, 'resources.charge');
  IF p_kind NOT IN ('machine', 'wallet') THEN
    RAISE EXCEPTION 'unknown resource kind %', p_kind USING ERRCODE = '22023';
  END IF;
  IF coalesce(trim(p_operation_id), '') = '' OR coalesce(trim(p_resource_id), '') = '' THEN
    RAISE EXCEPTION 'operation and resource ids are required' USING ERRCODE = '22023';
  END IF;
  IF coalesce(p_amount, 0) <= 0 THEN
    RETURN false;
  END IF;
  INSERT INTO upload_resource_charges_applied (shop_id, operation_id, kind, resource_id, amount)
  VALUES (p_shop_id, p_operation_id, p_kind, p_resource_id, p_amount)
  ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF p_kind = 'machine' THEN
    v_label := 'ماكينة';
    UPDATE v2_machines SET balance = balance + p_amount, updated_at = now(), operation_id = p_operation_id,
           device_id = p_device_id
     WHERE shop_id = p_shop_id AND (id = p_resource_id OR firebase_doc_id = p_resource_id);
  ELSE
    v_label := 'محفظة';
    UPDATE v2_wallets SET
      current_balance = current_balance + p_amount,
      daily_usage = CASE WHEN last_update_day = v_day THEN daily_usage + abs(p_amount) ELSE abs(p_amount) END,
      monthly_usage = CASE WHEN last_update_month = v_month THEN monthly_usage + abs(p_amount) ELSE abs(p_amount) END,
      last_update_day = v_day, last_update_month = v_month,
      updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE shop_id = p_shop_id AND (id = p_resource_id OR firebase_doc_id = p_resource_id);
  END IF;
  IF NOT FOUND THEN
    -- The resource's own upload has not landed yet: nothing is booked, the retry applies it.
    RAISE EXCEPTION '% % not found', p_kind, p_resource_id USING ERRCODE = 'P0002';
  END IF;
  IF p_cash THEN
    v_move := p_resource_id || '_' || p_kind || '_cash_' || p_operation_id;
    IF NOT private.v2_apply_linked_treasury_move(
          p_shop_id, p_kind, p_resource_id, coalesce(p_resource_name, ''), -p_amount,
          'صرف من شحن ' || v_label || ' #' || coalesce(p_resource_name, ''), p_kind || '_charge', now(), v_move,
          p_operation_id, p_device_id) THEN
      INSERT INTO v2_treasuries (shop_id, firebase_doc_id, title, note, amount, type, happened_at, operation_id,
                                 device_id)
      VALUES (p_shop_id, v_move, 'صرف من شحن ' || v_label || ' #' || coalesce(p_resource_name, ''),
              p_kind || '_charge', p_amount, 'OUT', now(), p_operation_id, p_device_id)
      ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
    END IF;
  ELSIF v_person IS NOT NULL THEN
    INSERT INTO v2_transactions (shop_id, firebase_doc_id, transaction_type, debt_type, amount, person_name, note,
                                 customer_id, happened_at, operation_id, device_id)
    VALUES (p_shop_id, p_operation_id || '_' || p_kind || '_credit', 'شحن ' || v_label || ' أجل', 'له', p_amount,
            v_person, 'شحن ' || v_label || ' #' || coalesce(p_resource_name, ''),
            private.v2_find_or_create_customer(p_shop_id, v_person, NULL), now(), p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
  END IF;
  RETURN true;
END
$$;

-- A product upload without a count (null) keeps the server's count: stock moves by
-- operations, and only a count field or a stocktaking sets it.
CREATE OR REPLACE FUNCTION public.v2_upsert_product_resolving_barcode(
  p_shop_id text, p_requested_id text, p_name text, p_category_name text, p_classification_name text,
  p_group_name text, p_price_buy double precision, p_price_sell double precision,
  p_price_wholesale double precision, p_count double precision, p_barcode text, p_main_visible boolean,
  p_operation_id text, p_device_id text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text;
  v_row v2_products;
  v_barcode text := nullif(trim(coalesce(p_barcode, '')), '');
  v_uuid boolean := p_requested_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
  v_by_barcode boolean := false;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_requested_id), '') = '' THEN
    RAISE EXCEPTION 'product id is required' USING ERRCODE = '22023';
  END IF;
  SELECT * INTO v_row FROM v2_products
   WHERE shop_id = p_shop_id AND (id = p_requested_id OR firebase_doc_id = p_requested_id)
   ORDER BY (id = p_requested_id) DESC LIMIT 1;
  IF v_row.id IS NULL AND v_barcode IS NOT NULL THEN
    SELECT * INTO v_row FROM v2_products
     WHERE shop_id = p_shop_id AND lower(trim(barcode)) = lower(v_barcode)
     ORDER BY is_deleted, created_at LIMIT 1;
    v_by_barcode := v_row.id IS NOT NULL;
  END IF;

  IF v_row.id IS NULL OR (v_row.is_deleted AND NOT v_by_barcode) THEN
    PERFORM public.v2_require_action(p_shop_id, 'product.create');
    IF coalesce(p_count, 0) <> 0 THEN
      PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
    END IF;
  ELSIF v_row.operation_id = p_operation_id THEN
    PERFORM public.v2_require_action(p_shop_id, 'product.create', 'product.update');
  ELSE
    IF v_row.name IS DISTINCT FROM coalesce(p_name, CASE WHEN v_by_barcode THEN v_row.name ELSE '' END)
       OR v_row.category_name IS DISTINCT FROM coalesce(p_category_name, CASE WHEN v_by_barcode THEN v_row.category_name ELSE '' END)
       OR v_row.classification_name IS DISTINCT FROM p_classification_name
       OR v_row.group_name IS DISTINCT FROM p_group_name
       OR v_row.price_buy IS DISTINCT FROM coalesce(p_price_buy, CASE WHEN v_by_barcode THEN v_row.price_buy ELSE 0 END)
       OR v_row.price_sell IS DISTINCT FROM coalesce(p_price_sell, CASE WHEN v_by_barcode THEN v_row.price_sell ELSE 0 END)
       OR v_row.price_wholesale IS DISTINCT FROM p_price_wholesale
       OR v_row.is_deleted OR NOT v_row.is_active THEN
      PERFORM public.v2_require_action(p_shop_id, 'product.update');
    END IF;
    IF NOT v_by_barcode AND p_count IS NOT NULL AND v_row.count IS DISTINCT FROM p_count THEN
      PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
    END IF;
    IF NOT v_by_barcode AND v_row.barcode IS DISTINCT FROM v_barcode THEN
      PERFORM public.v2_require_action(p_shop_id, 'barcode.print', 'product.update');
    END IF;
  END IF;

  IF v_by_barcode THEN
    -- Another device's product with this barcode: it is kept, with its stock.
    UPDATE v2_products SET name = coalesce(p_name, name), category_name = coalesce(p_category_name, category_name),
           classification_name = p_classification_name, group_name = p_group_name,
           price_buy = coalesce(p_price_buy, price_buy), price_sell = coalesce(p_price_sell, price_sell),
           price_wholesale = p_price_wholesale, main_visible = coalesce(p_main_visible, main_visible) OR main_visible,
           is_active = true, is_deleted = false, deleted_at = NULL, updated_at = now(),
           operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_row.id;
    RETURN v_row.id;
  END IF;
  IF v_row.id IS NOT NULL THEN
    UPDATE v2_products SET name = coalesce(p_name, ''), category_name = coalesce(p_category_name, ''),
           classification_name = p_classification_name, group_name = p_group_name,
           price_buy = coalesce(p_price_buy, 0), price_sell = coalesce(p_price_sell, 0),
           price_wholesale = p_price_wholesale, count = coalesce(p_count, count), barcode = v_barcode,
           main_visible = coalesce(p_main_visible, true), is_active = true, is_deleted = false, deleted_at = NULL,
           updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_row.id;
    RETURN v_row.id;
  END IF;
  -- A requested id another shop already holds is not told apart from a taken one:
  -- the product gets an id of its own.
  v_id := CASE WHEN v_uuid AND NOT EXISTS (SELECT 1 FROM v2_products WHERE id = p_requested_id)
               THEN p_requested_id ELSE gen_random_uuid()::text END;
  BEGIN
    INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, classification_name, group_name,
                             price_buy, price_sell, price_wholesale, count, barcode, main_visible, is_active,
                             operation_id, device_id)
    VALUES (v_id, p_shop_id, p_requested_id, coalesce(p_name, ''), coalesce(p_category_name, ''),
            p_classification_name, p_group_name, coalesce(p_price_buy, 0), coalesce(p_price_sell, 0),
            p_price_wholesale, coalesce(p_count, 0), v_barcode, coalesce(p_main_visible, true), true,
            p_operation_id, p_device_id);
  EXCEPTION WHEN unique_violation THEN
    -- A concurrent upload of the same product: the caller retries and finds it.
    RAISE EXCEPTION 'the product is being written by another upload; try again' USING ERRCODE = '40001';
  END;
  RETURN v_id;
END
$$;


-- A hand-entered debt entry with its TRANSACTION history invoice and drawer
-- row, in one transaction. The entry row is inserted once (an update rewrites
-- its values); the derived rows are named after the entry's document id on the
-- server ("<identity>_transaction_invoice", "<identity>_transaction_treasury")
-- and take the amounts the device computed. The invoice keeps a number it
-- already has; without one it is "TRANS-<identity>". p_transaction holds the
-- row's columns; p_invoice (total_amount, customer_name, customer_phone, note)
-- and p_treasury (title, note, amount, type) are null for an entry of no amount.
CREATE OR REPLACE FUNCTION public.v2_create_customer_transaction(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_is_update boolean,
  p_invoice_number text, p_transaction jsonb, p_invoice jsonb, p_treasury jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  t jsonb := coalesce(p_transaction, '{}'::jsonb);
  v_uuid boolean := p_doc_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
  v_identity text;
  v_number text := nullif(trim(coalesce(p_invoice_number, '')), '');
  v_customer text := nullif(trim(coalesce(t->>'customer_id', '')), '');
  v_person text := nullif(trim(coalesce(t->>'person_name', '')), '');
  v_at timestamptz := coalesce((t->>'happened_at')::timestamptz, now());
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_doc_id), '') = '' THEN
    RAISE EXCEPTION 'transaction id is required' USING ERRCODE = '22023';
  END IF;
  IF p_is_update THEN
    PERFORM public.v2_require_action(p_shop_id, 'transaction.update');
  ELSE
    PERFORM public.v2_require_action(p_shop_id, CASE WHEN trim(coalesce(t->>'debt_type', '')) = 'عليه'
                                                     THEN 'transaction.pay' ELSE 'transaction.receive' END);
  END IF;
  -- The device's customer, else the shop's live customer of that name.
  IF v_customer IS NULL OR NOT EXISTS (SELECT 1 FROM v2_customers WHERE shop_id = p_shop_id AND id = v_customer
                                                                    AND NOT is_deleted) THEN
    SELECT id INTO v_customer FROM v2_customers
     WHERE shop_id = p_shop_id AND name = v_person AND NOT is_deleted ORDER BY created_at LIMIT 1;
  END IF;

  IF p_is_update THEN
    UPDATE v2_transactions SET person_name = v_person, amount = coalesce((t->>'amount')::double precision, 0),
           debt_type = t->>'debt_type', note = t->>'note', transaction_type = t->>'transaction_type',
           customer_id = v_customer,
           invoice_id = CASE WHEN t ? 'invoice_id' THEN nullif(trim(coalesce(t->>'invoice_id', '')), '') ELSE invoice_id END,
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id);
  ELSIF NOT EXISTS (SELECT 1 FROM v2_transactions WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id)) THEN
    INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, customer_id, transaction_type, person_name, amount,
                                 debt_type, note, invoice_id, happened_at, operation_id, device_id)
    VALUES (CASE WHEN v_uuid AND NOT EXISTS (SELECT 1 FROM v2_transactions WHERE id = p_doc_id)
                 THEN p_doc_id ELSE gen_random_uuid()::text END,
            p_shop_id, p_doc_id, v_customer, t->>'transaction_type', v_person,
            coalesce((t->>'amount')::double precision, 0), t->>'debt_type', t->>'note',
            nullif(trim(coalesce(t->>'invoice_id', '')), ''), v_at, p_operation_id, p_device_id);
  END IF;

  SELECT nullif(trim(coalesce(firebase_doc_id, '')), '') INTO v_identity FROM v2_transactions
   WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id) LIMIT 1;
  v_identity := coalesce(v_identity, p_doc_id);
  IF p_invoice IS NULL OR p_treasury IS NULL THEN
    RETURN v_identity;
  END IF;
  IF v_number IS NULL THEN
    SELECT nullif(trim(coalesce(invoice_number, '')), '') INTO v_number FROM v2_invoices
     WHERE shop_id = p_shop_id AND firebase_doc_id = v_identity || '_transaction_invoice';
  END IF;
  INSERT INTO v2_invoices (shop_id, firebase_doc_id, invoice_number, invoice_type, customer_name, customer_phone,
                           total_amount, paid_amount, debt_amount, note, total_wholesale_cost, created_at, happened_at,
                           operation_id, device_id)
  VALUES (p_shop_id, v_identity || '_transaction_invoice', coalesce(v_number, 'TRANS-' || v_identity), 'TRANSACTION',
          p_invoice->>'customer_name', p_invoice->>'customer_phone', (p_invoice->>'total_amount')::double precision, 0,
          (p_invoice->>'total_amount')::double precision, p_invoice->>'note', 0, v_at, v_at, p_operation_id, p_device_id)
  ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET
    invoice_number = excluded.invoice_number, customer_name = excluded.customer_name,
    customer_phone = excluded.customer_phone, total_amount = excluded.total_amount, debt_amount = excluded.debt_amount,
    note = excluded.note, happened_at = excluded.happened_at, operation_id = excluded.operation_id,
    device_id = excluded.device_id, is_deleted = false, deleted_at = NULL, updated_at = now();
  INSERT INTO v2_treasuries (shop_id, firebase_doc_id, title, note, amount, type, happened_at, operation_id, device_id)
  VALUES (p_shop_id, v_identity || '_transaction_treasury', p_treasury->>'title', p_treasury->>'note',
          (p_treasury->>'amount')::double precision, p_treasury->>'type', v_at, p_operation_id, p_device_id)
  ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET
    title = excluded.title, note = excluded.note, amount = excluded.amount, type = excluded.type,
    happened_at = excluded.happened_at, operation_id = excluded.operation_id, device_id = excluded.device_id,
    is_deleted = false, deleted_at = NULL, updated_at = now();
  RETURN v_identity;
END
$$;

-- Deleting a debt entry soft-deletes it and its derived rows with a new change
-- time, so devices that follow the server learn of it.
CREATE OR REPLACE FUNCTION public.v2_delete_customer_transaction(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_identity text;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, 'transaction.delete');
  SELECT nullif(trim(coalesce(firebase_doc_id, '')), '') INTO v_identity FROM v2_transactions
   WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id) LIMIT 1;
  v_identity := coalesce(v_identity, p_doc_id);
  UPDATE v2_invoices SET is_deleted = true, deleted_at = now(), operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND firebase_doc_id = v_identity || '_transaction_invoice';
  UPDATE v2_treasuries SET is_deleted = true, deleted_at = now(), operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND firebase_doc_id = v_identity || '_transaction_treasury';
  UPDATE v2_transactions SET is_deleted = true, deleted_at = now(), operation_id = p_operation_id,
         device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id);
END
$$;

-- A customer is deleted for good only when the server's own entries of it are
-- settled (|له - عليه| <= 0.01): otherwise "CUSTOMER_BALANCE_NOT_ZERO". Its
-- entries are soft-deleted with it, stamped with the operation.
CREATE OR REPLACE FUNCTION private.v2_delete_customer_permanently(
  p_shop_id text, p_customer_id text, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  c record;
  v_balance double precision;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  SELECT id, firebase_doc_id, name INTO c FROM v2_customers WHERE shop_id = p_shop_id AND id = p_customer_id
   FOR UPDATE;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  SELECT coalesce(sum(CASE trim(debt_type) WHEN 'له' THEN amount WHEN 'عليه' THEN -amount ELSE 0 END), 0)
    INTO v_balance FROM v2_transactions
   WHERE shop_id = p_shop_id AND customer_id = p_customer_id AND NOT is_deleted;
  IF abs(v_balance) > 0.01 THEN
    RAISE EXCEPTION 'CUSTOMER_BALANCE_NOT_ZERO' USING ERRCODE = 'P0001';
  END IF;
  UPDATE v2_transactions SET is_deleted = true, deleted_at = now(),
         operation_id = coalesce(p_operation_id, operation_id), device_id = coalesce(p_device_id, device_id)
   WHERE shop_id = p_shop_id AND customer_id = p_customer_id AND NOT is_deleted;
  INSERT INTO upload_customer_tombstones (shop_id, customer_id, firebase_doc_id, name)
  VALUES (p_shop_id, c.id, c.firebase_doc_id, c.name)
  ON CONFLICT (shop_id, customer_id) DO UPDATE SET deleted_at = now();
  UPDATE v2_customers
     SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
         operation_id = coalesce(p_operation_id, operation_id), device_id = coalesce(p_device_id, device_id)
   WHERE shop_id = p_shop_id AND id = p_customer_id;
END
$$;

-- Stock and balances a return gives back, once per (operation, line), with
-- the original's has_return flag. p_effects: [{"line", "kind": product|machine|
-- wallet, "entity_id", "delta"}]; a purchase return never takes a count below 0.
CREATE OR REPLACE FUNCTION public.v2_apply_return_effects_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_return_type text, p_original_invoice_id text,
  p_effects jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  e jsonb;
  v_kind text;
  v_applied integer := 0;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, CASE p_return_type WHEN 'RETURN_PURCHASE' THEN 'purchase.return'
                                                                 WHEN 'RETURN_EXPENSE' THEN 'expense.return'
                                                                 ELSE 'sale.return' END);
  FOR e IN SELECT value FROM jsonb_array_elements(coalesce(p_effects, '[]'::jsonb)) LOOP
    v_kind := e->>'kind';
    IF v_kind = 'product' THEN
      IF private.v2_apply_stock_delta_once(p_shop_id, p_operation_id, (e->>'line')::integer, e->>'entity_id',
                                           (e->>'delta')::double precision, p_device_id,
                                           p_return_type = 'RETURN_PURCHASE') THEN
        v_applied := v_applied + 1;
      END IF;
      CONTINUE;
    END IF;
    IF v_kind NOT IN ('machine', 'wallet') THEN
      RAISE EXCEPTION 'unknown effect kind %', v_kind USING ERRCODE = '22023';
    END IF;
    INSERT INTO upload_sale_effects_applied (shop_id, operation_id, line_index, kind, entity_id, delta)
    VALUES (p_shop_id, p_operation_id, (e->>'line')::integer, v_kind, e->>'entity_id', (e->>'delta')::double precision)
    ON CONFLICT DO NOTHING;
    CONTINUE WHEN NOT FOUND;
    v_applied := v_applied + 1;
    IF v_kind = 'machine' THEN
      UPDATE v2_machines SET balance = balance + (e->>'delta')::double precision, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND (id = e->>'entity_id' OR firebase_doc_id = e->>'entity_id');
    ELSE
      UPDATE v2_wallets SET current_balance = current_balance + (e->>'delta')::double precision, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND (id = e->>'entity_id' OR firebase_doc_id = e->>'entity_id');
    END IF;
  END LOOP;
  UPDATE v2_invoices SET has_return = true, operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_original_invoice_id OR firebase_doc_id = p_original_invoice_id)
     AND NOT has_return;
  RETURN v_applied;
END
$$;

-- A return's refund, once per row id: the category moves of a purchase return
-- on their linked accounts, the rest in the drawer ("<rid>_cash_refund"; p_drawer
-- amount is the signed base, + in, - out), and the person's credit or debt row
-- (one per return, "<rid>_customer_refund" / "<rid>_supplier_refund").
CREATE OR REPLACE FUNCTION public.v2_settle_return_cash_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_return_type text, p_happened_at timestamptz,
  p_moves jsonb, p_drawer jsonb, p_credit jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  m jsonb;
  v_rest double precision := coalesce((p_drawer->>'amount')::double precision, 0);
  v_person text;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, CASE p_return_type WHEN 'RETURN_PURCHASE' THEN 'purchase.return'
                                                                 WHEN 'RETURN_EXPENSE' THEN 'expense.return'
                                                                 ELSE 'sale.return' END);
  FOR m IN SELECT value FROM jsonb_array_elements(coalesce(p_moves, '[]'::jsonb)) LOOP
    IF NOT private.v2_apply_linked_treasury_move(
          p_shop_id, 'category', NULL, trim(coalesce(m->>'category', '')), (m->>'amount')::double precision,
          m->>'title', m->>'note', p_happened_at, m->>'doc_id', p_operation_id, p_device_id) THEN
      v_rest := v_rest + (m->>'amount')::double precision;
    END IF;
  END LOOP;
  IF abs(v_rest) > 0.0001 THEN
    INSERT INTO v2_treasuries (shop_id, firebase_doc_id, title, note, amount, type, happened_at, operation_id,
                               device_id)
    VALUES (p_shop_id, p_drawer->>'doc_id', p_drawer->>'title', p_drawer->>'note', abs(v_rest),
            CASE WHEN v_rest >= 0 THEN 'IN' ELSE 'OUT' END, p_happened_at, p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
  END IF;
  IF p_credit IS NOT NULL AND jsonb_typeof(p_credit) = 'object' THEN
    v_person := nullif(trim(coalesce(p_credit->>'person_name', '')), '');
    INSERT INTO v2_transactions (shop_id, firebase_doc_id, transaction_type, debt_type, amount, person_name, note,
                                 customer_id, happened_at, operation_id, device_id)
    VALUES (p_shop_id, p_credit->>'doc_id', p_credit->>'transaction_type', p_credit->>'debt_type',
            (p_credit->>'amount')::double precision, v_person, p_credit->>'note',
            CASE WHEN v_person IS NULL THEN NULL
                 ELSE private.v2_find_or_create_customer(p_shop_id, v_person, p_credit->>'phone') END,
            p_happened_at, p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
  END IF;
END
$$;

REVOKE EXECUTE ON FUNCTION
  public.v2_apply_purchase_stock_once(text, text, text, jsonb),
  public.v2_settle_purchase_cash_once(text, text, text, text, jsonb),
  public.v2_charge_resource_once(text, text, text, text, text, text, double precision, boolean, text),
  public.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb),
  public.v2_delete_customer_transaction(text, text, text, text),
  public.v2_apply_return_effects_once(text, text, text, text, text, jsonb),
  public.v2_settle_return_cash_once(text, text, text, text, timestamptz, jsonb, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_apply_purchase_stock_once(text, text, text, jsonb),
  public.v2_settle_purchase_cash_once(text, text, text, text, jsonb),
  public.v2_charge_resource_once(text, text, text, text, text, text, double precision, boolean, text),
  public.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb),
  public.v2_delete_customer_transaction(text, text, text, text),
  public.v2_apply_return_effects_once(text, text, text, text, text, jsonb),
  public.v2_settle_return_cash_once(text, text, text, text, timestamptz, jsonb, jsonb, jsonb) TO authenticated;
