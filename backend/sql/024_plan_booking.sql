-- Plan booking. The device computes an operation's posting plan, applies it and
-- queues it; its upload sends the plan's rows (ids, accounts, amounts, deltas) in
-- one call, and the server books each row once: it never computes a split again.
--
-- What was booked is kept in one table, keyed by (shop, operation, row key), and
-- one helper books a row and applies its effect. The procedure of an operation
-- checks the shop, the operation's rights, that the rows belong to the shop and
-- agree with the document, then hands each row to the helper. A replay books
-- nothing again and answers as the first run did.

CREATE TABLE IF NOT EXISTS private.v2_plan_rows_booked (
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  row_key text NOT NULL,
  kind text NOT NULL,
  entity_id text,
  delta double precision,
  booked_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, operation_id, row_key)
);
REVOKE ALL ON private.v2_plan_rows_booked FROM PUBLIC;

-- What earlier procedures booked in their own tables, under the keys the plans use:
-- a line's change is "line:<i>", a top-up's balance "balance", a warehouse move "move".
INSERT INTO private.v2_plan_rows_booked (shop_id, operation_id, row_key, kind, entity_id, delta, booked_at)
SELECT shop_id, operation_id, 'line:' || line_index, CASE kind WHEN 'product' THEN 'stock' ELSE kind END, entity_id,
       delta, applied_at
  FROM public.upload_sale_effects_applied
UNION ALL
SELECT shop_id, operation_id, 'line:' || line, 'stock', product_id, delta, created_at
  FROM private.v2_maintenance_stock_moves
UNION ALL
SELECT shop_id, operation_id, 'balance', kind, resource_id, amount, applied_at
  FROM public.upload_resource_charges_applied
UNION ALL
SELECT shop_id, operation_id, 'move', 'operation', NULL, NULL, applied_at
  FROM public.upload_warehouse_moves_applied
ON CONFLICT DO NOTHING;

-- Moves booked on a linked account were stored as drawer rows (IN/OUT with the
-- account's id) and never moved the account: they become the account's movements,
-- the account takes them, and they count as booked.
WITH moved AS (
  UPDATE public.v2_treasuries SET type = 'TREASURY_' || type, updated_at = now()
   WHERE treasury_id IS NOT NULL AND type IN ('IN', 'OUT')
  RETURNING shop_id, operation_id, firebase_doc_id, treasury_id, is_deleted,
            CASE type WHEN 'TREASURY_IN' THEN amount ELSE -amount END AS delta
), booked AS (
  INSERT INTO private.v2_plan_rows_booked (shop_id, operation_id, row_key, kind, entity_id, delta)
  SELECT shop_id, coalesce(operation_id, ''), firebase_doc_id, 'account', treasury_id, delta FROM moved
  ON CONFLICT DO NOTHING
)
UPDATE public.v2_treasuries a SET amount = a.amount + m.delta, updated_at = now()
  FROM (SELECT shop_id, treasury_id, sum(delta) AS delta FROM moved WHERE NOT is_deleted GROUP BY 1, 2) m
 WHERE a.shop_id = m.shop_id AND a.type = 'ACCOUNT' AND (a.id = m.treasury_id OR a.firebase_doc_id = m.treasury_id);

-- Books one row of an operation's plan once and applies its effect; false when an
-- earlier run of the operation booked it. The row:
--   key          the row's key in the operation (a line's change "line:<i>", a cash
--                or person row its document id)
--   kind         stock | machine | wallet | account | drawer | person | operation
--   entity_id    the product, machine, wallet or treasury account it changes
--   delta        the signed change of its count or balance
--   usage, day   a wallet's use and the operation's own day (YYYY-MM-DD): the day's
--                and the month's usage grow on that day, restart on a later one and
--                stay on an earlier one
--   floor        stock: the count never goes below it
--   missing      stock: "skip" leaves a product that is gone alone; otherwise the
--                operation waits for the product's own upload (P0002)
--   doc_id, amount, title, note, happened_at
--                the v2_treasuries row: an account's movement (TREASURY_IN/OUT of
--                delta) when doc_id is given, a drawer row (IN/OUT of the signed amount)
--   doc_id, transaction_type, debt_type, amount, person_name, phone, note,
--   invoice_id, happened_at
--                the person row (v2_transactions), of the shop's live customer of
--                that phone, else of that name
-- An "operation" row books the key alone: the caller applies the effect.
CREATE OR REPLACE FUNCTION private.v2_book_plan_row(
  p_shop_id text, p_operation_id text, p_device_id text, p_row jsonb)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := nullif(trim(coalesce(p_row->>'key', '')), '');
  v_kind text := p_row->>'kind';
  v_entity text := p_row->>'entity_id';
  v_delta double precision := coalesce((p_row->>'delta')::double precision, 0);
  v_usage double precision := coalesce((p_row->>'usage')::double precision, 0);
  v_day text := p_row->>'day';
  v_doc text := nullif(trim(coalesce(p_row->>'doc_id', '')), '');
  v_amount double precision;
  v_customer text;
  v_phone text := nullif(trim(coalesce(p_row->>'phone', '')), '');
  v_person text := nullif(trim(coalesce(p_row->>'person_name', '')), '');
BEGIN
  IF coalesce(trim(p_operation_id), '') = '' OR v_key IS NULL THEN
    RAISE EXCEPTION 'operation id and row key are required' USING ERRCODE = '22023';
  END IF;
  IF v_kind IS NULL OR v_kind NOT IN ('stock', 'machine', 'wallet', 'account', 'drawer', 'person', 'operation') THEN
    RAISE EXCEPTION 'unknown plan row kind %', v_kind USING ERRCODE = '22023';
  END IF;
  IF v_kind IN ('drawer', 'person') AND v_doc IS NULL THEN
    RAISE EXCEPTION 'a % row needs its document id', v_kind USING ERRCODE = '22023';
  END IF;
  IF v_kind = 'wallet' AND v_usage > 0.0001 AND coalesce(v_day, '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
    RAISE EXCEPTION 'a wallet use needs its day' USING ERRCODE = '22023';
  END IF;
  INSERT INTO private.v2_plan_rows_booked (shop_id, operation_id, row_key, kind, entity_id, delta)
  VALUES (p_shop_id, p_operation_id, v_key, v_kind, v_entity, v_delta)
  ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN false;
  END IF;

  IF v_kind = 'stock' THEN
    UPDATE v2_products
       SET count = CASE WHEN p_row ? 'floor' THEN greatest(coalesce(count, 0) + v_delta, (p_row->>'floor')::double precision)
                        ELSE coalesce(count, 0) + v_delta END,
           updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE shop_id = p_shop_id AND (id = v_entity OR firebase_doc_id = v_entity)
       AND (p_row->>'missing' IS DISTINCT FROM 'skip' OR NOT is_deleted);
  ELSIF v_kind = 'machine' THEN
    UPDATE v2_machines SET balance = balance + v_delta, updated_at = now(), operation_id = p_operation_id,
           device_id = p_device_id
     WHERE shop_id = p_shop_id AND (id = v_entity OR firebase_doc_id = v_entity);
  ELSIF v_kind = 'wallet' THEN
    UPDATE v2_wallets SET
      current_balance = current_balance + v_delta,
      daily_usage = CASE WHEN v_usage <= 0.0001 OR last_update_day > v_day THEN daily_usage
                         WHEN last_update_day = v_day THEN daily_usage + v_usage ELSE v_usage END,
      monthly_usage = CASE WHEN v_usage <= 0.0001 OR last_update_month > left(v_day, 7) THEN monthly_usage
                           WHEN last_update_month = left(v_day, 7) THEN monthly_usage + v_usage ELSE v_usage END,
      last_update_day = CASE WHEN v_usage <= 0.0001 OR last_update_day > v_day THEN last_update_day ELSE v_day END,
      last_update_month = CASE WHEN v_usage <= 0.0001 OR last_update_month > left(v_day, 7) THEN last_update_month
                               ELSE left(v_day, 7) END,
      updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE shop_id = p_shop_id AND (id = v_entity OR firebase_doc_id = v_entity);
  ELSIF v_kind = 'account' THEN
    UPDATE v2_treasuries SET amount = amount + v_delta, updated_at = now(), operation_id = p_operation_id,
           device_id = p_device_id
     WHERE shop_id = p_shop_id AND type = 'ACCOUNT' AND (id = v_entity OR firebase_doc_id = v_entity);
  END IF;
  IF v_kind IN ('stock', 'machine', 'wallet', 'account') AND NOT FOUND THEN
    IF v_kind = 'stock' AND p_row->>'missing' = 'skip' THEN
      RETURN true;
    END IF;
    -- Not on the server yet (its own upload waits for a retry): nothing is booked,
    -- so the operation's retry applies it.
    RAISE EXCEPTION '% % not found', v_kind, v_entity USING ERRCODE = 'P0002';
  END IF;

  IF v_kind = 'drawer' OR (v_kind = 'account' AND v_doc IS NOT NULL) THEN
    v_amount := CASE v_kind WHEN 'account' THEN v_delta ELSE coalesce((p_row->>'amount')::double precision, 0) END;
    INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, treasury_id, title, note, amount, type, happened_at,
                               operation_id, device_id)
    VALUES (CASE WHEN EXISTS (SELECT 1 FROM v2_treasuries WHERE id = v_doc) THEN gen_random_uuid()::text ELSE v_doc END,
            p_shop_id, v_doc, CASE v_kind WHEN 'account' THEN v_entity END, p_row->>'title', p_row->>'note',
            abs(v_amount),
            CASE WHEN v_kind = 'account' THEN 'TREASURY_' ELSE '' END || CASE WHEN v_amount >= 0 THEN 'IN' ELSE 'OUT' END,
            coalesce((p_row->>'happened_at')::timestamptz, now()), p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET
      treasury_id = EXCLUDED.treasury_id, title = EXCLUDED.title, note = EXCLUDED.note, amount = EXCLUDED.amount,
      type = EXCLUDED.type, happened_at = EXCLUDED.happened_at, operation_id = EXCLUDED.operation_id,
      device_id = EXCLUDED.device_id, is_deleted = false, deleted_at = NULL, updated_at = now();
  ELSIF v_kind = 'person' THEN
    IF v_phone IS NOT NULL THEN
      SELECT id INTO v_customer FROM v2_customers
       WHERE shop_id = p_shop_id AND phone = v_phone AND NOT is_deleted ORDER BY created_at LIMIT 1;
    END IF;
    IF v_customer IS NULL AND v_person IS NOT NULL THEN
      SELECT id INTO v_customer FROM v2_customers
       WHERE shop_id = p_shop_id AND name = v_person AND NOT is_deleted ORDER BY created_at LIMIT 1;
    END IF;
    INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, debt_type, amount, person_name, note,
                                 invoice_id, customer_id, happened_at, operation_id, device_id)
    VALUES (CASE WHEN EXISTS (SELECT 1 FROM v2_transactions WHERE id = v_doc) THEN gen_random_uuid()::text ELSE v_doc END,
            p_shop_id, v_doc, p_row->>'transaction_type', p_row->>'debt_type',
            abs(coalesce((p_row->>'amount')::double precision, 0)), v_person, p_row->>'note',
            nullif(trim(coalesce(p_row->>'invoice_id', '')), ''), v_customer,
            coalesce((p_row->>'happened_at')::timestamptz, now()), p_operation_id, p_device_id)
    ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET
      transaction_type = EXCLUDED.transaction_type, debt_type = EXCLUDED.debt_type, amount = EXCLUDED.amount,
      person_name = EXCLUDED.person_name, note = EXCLUDED.note, invoice_id = EXCLUDED.invoice_id,
      customer_id = EXCLUDED.customer_id, happened_at = EXCLUDED.happened_at, operation_id = EXCLUDED.operation_id,
      device_id = EXCLUDED.device_id, is_deleted = false, deleted_at = NULL, updated_at = now();
  END IF;
  RETURN true;
END
$$;

-- The operation's movement context (when and where it happened, what it names),
-- written once by the caller that first registers it: its own repeats update it,
-- another caller's leave it as it is.
-- p_context: {"happened_at", "action", "offset_minutes", "details"}.
CREATE OR REPLACE FUNCTION private.v2_register_movement_context(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  INSERT INTO v2_movement_operation_context
    (shop_id, operation_id, device_id, action, happened_at, offset_minutes, details, created_by)
  VALUES (p_shop_id, p_operation_id, p_device_id, p_context->>'action',
          coalesce((p_context->>'happened_at')::timestamptz, now()), (p_context->>'offset_minutes')::integer,
          coalesce(p_context->'details', '{}'::jsonb), auth.uid()::text)
  ON CONFLICT (shop_id, operation_id) DO UPDATE SET
    device_id = EXCLUDED.device_id, action = EXCLUDED.action, happened_at = EXCLUDED.happened_at,
    offset_minutes = EXCLUDED.offset_minutes, details = EXCLUDED.details, updated_at = now()
   WHERE v2_movement_operation_context.created_by = EXCLUDED.created_by;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_register_movement_context(
  p_shop_id text, p_operation_id text, p_device_id text DEFAULT NULL,
  p_happened_at timestamptz DEFAULT NULL, p_action text DEFAULT NULL,
  p_offset_minutes integer DEFAULT NULL, p_details jsonb DEFAULT '{}'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM private.v2_register_movement_context(
    p_shop_id, p_operation_id, p_device_id,
    jsonb_build_object('happened_at', p_happened_at, 'action', p_action, 'offset_minutes', p_offset_minutes,
                       'details', p_details));
END
$$;

-- An uploaded invoice's header (inserted once, named by its document id) and its
-- lines (while it has none, "<invoice id>_<i>"); its server id.
CREATE OR REPLACE FUNCTION private.v2_store_plan_invoice(
  p_shop_id text, p_operation_id text, p_device_id text, p_invoice jsonb, p_items jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_doc text := nullif(trim(coalesce(p_invoice->>'firebase_doc_id', '')), '');
  v_id text;
  v_at timestamptz := coalesce((p_invoice->>'happened_at')::timestamptz, now());
BEGIN
  IF v_doc IS NULL THEN
    RAISE EXCEPTION 'invoice document id is required' USING ERRCODE = '22023';
  END IF;
  INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, customer_name, customer_phone,
                           supplier_name, note, total_amount, paid_amount, debt_amount, deposit, total_wholesale_cost,
                           created_at, happened_at, operation_id, device_id)
  VALUES (CASE WHEN v_doc ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    AND NOT EXISTS (SELECT 1 FROM v2_invoices WHERE id = v_doc)
               THEN v_doc ELSE gen_random_uuid()::text END,
          p_shop_id, v_doc, p_invoice->>'invoice_number', p_invoice->>'invoice_type', p_invoice->>'customer_name',
          p_invoice->>'customer_phone', p_invoice->>'supplier_name', p_invoice->>'note',
          coalesce((p_invoice->>'total_amount')::double precision, 0),
          coalesce((p_invoice->>'paid_amount')::double precision, 0),
          coalesce((p_invoice->>'debt_amount')::double precision, 0),
          coalesce((p_invoice->>'deposit')::double precision, 0),
          coalesce((p_invoice->>'total_wholesale_cost')::double precision, 0),
          coalesce((p_invoice->>'created_at')::timestamptz, v_at), v_at, p_operation_id, p_device_id)
  ON CONFLICT DO NOTHING;
  SELECT id INTO v_id FROM v2_invoices WHERE shop_id = p_shop_id AND firebase_doc_id = v_doc;
  IF v_id IS NULL THEN
    RAISE EXCEPTION 'invoice % is held by another shop', v_doc USING ERRCODE = '23505';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM v2_invoice_items WHERE shop_id = p_shop_id AND invoice_id = v_id) THEN
    INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity,
                                  price_buy, price_sell, subtotal, pricing_tier, action_type, operation_id, device_id)
    SELECT v_id || '_' || (i.n - 1), p_shop_id, v_id, i.item->>'product_id', coalesce(i.item->>'product_name', ''),
           i.item->>'category_name', coalesce((i.item->>'quantity')::double precision, 0),
           coalesce((i.item->>'price_buy')::double precision, 0), coalesce((i.item->>'price_sell')::double precision, 0),
           coalesce((i.item->>'subtotal')::double precision, 0), i.item->>'pricing_tier', i.item->>'action_type',
           p_operation_id, p_device_id
      FROM jsonb_array_elements(coalesce(p_items, '[]'::jsonb)) WITH ORDINALITY AS i(item, n)
    ON CONFLICT DO NOTHING;
  END IF;
  RETURN v_id;
END
$$;

-- Refuses (22023) a plan whose rows do not agree with the document: p_rule names
-- what failed.
CREATE OR REPLACE FUNCTION private.v2_plan_refuse(p_rule text)
RETURNS void LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RAISE EXCEPTION 'the plan does not agree with its document: %', p_rule USING ERRCODE = '22023';
END
$$;


-- The sums a procedure checks a plan's rows by: the signed cash of its drawer and
-- account rows and their sizes, its person rows, and the kinds it holds.
CREATE OR REPLACE FUNCTION private.v2_plan_sums(
  p_rows jsonb, OUT cash double precision, OUT cash_size double precision, OUT people integer,
  OUT person_amount double precision, OUT kinds text[])
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(sum(a) FILTER (WHERE k IN ('account', 'drawer')), 0),
         coalesce(sum(abs(a)) FILTER (WHERE k IN ('account', 'drawer')), 0),
         (count(*) FILTER (WHERE k = 'person'))::integer,
         coalesce(sum(abs(a)) FILTER (WHERE k = 'person'), 0),
         coalesce(array_agg(DISTINCT k) FILTER (WHERE k IS NOT NULL), ARRAY[]::text[])
    FROM (SELECT r->>'kind' AS k,
                 CASE r->>'kind' WHEN 'account' THEN (r->>'delta')::double precision
                                 ELSE (r->>'amount')::double precision END AS a
            FROM jsonb_array_elements(coalesce(p_rows, '[]'::jsonb)) AS x(r)) s;
$$;

-- Every stock, machine or wallet row of an invoice's plan names its stored line
-- ("line", keyed "line:<i>") and moves by what that line causes: a goods line its
-- product (the line's, when it names one) by its quantity times p_stock_sign, a
-- machine line the machine down by it, a wallet line the wallet by it (the line
-- stores the wallet's change).
CREATE OR REPLACE FUNCTION private.v2_check_line_rows(p_invoice_id text, p_rows jsonb, p_stock_sign double precision)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  r jsonb;
  v_item v2_invoice_items;
  v_delta double precision;
  v_caused boolean;
BEGIN
  FOR r IN SELECT value FROM jsonb_array_elements(coalesce(p_rows, '[]'::jsonb)) LOOP
    CONTINUE WHEN r->>'kind' NOT IN ('stock', 'machine', 'wallet');
    v_item := NULL;
    SELECT * INTO v_item FROM v2_invoice_items WHERE id = p_invoice_id || '_' || (r->>'line') AND invoice_id = p_invoice_id;
    IF v_item.id IS NULL OR r->>'key' IS DISTINCT FROM 'line:' || (r->>'line') THEN
      PERFORM private.v2_plan_refuse('a balance row names no stored line');
    END IF;
    v_delta := coalesce((r->>'delta')::double precision, 0);
    v_caused := CASE r->>'kind'
                  WHEN 'stock' THEN (v_item.product_id IS NULL OR v_item.product_id = r->>'entity_id')
                                    AND v_item.quantity >= 0 AND abs(v_delta - p_stock_sign * v_item.quantity) <= 0.0001
                  WHEN 'machine' THEN abs(v_delta + v_item.quantity) <= 0.0001
                  ELSE abs(v_delta - v_item.quantity) <= 0.0001
                END;
    IF NOT v_caused THEN
      PERFORM private.v2_plan_refuse('a balance change its line does not cause');
    END IF;
  END LOOP;
END
$$;

-- Books each row of p_rows in order; the number booked now.
CREATE OR REPLACE FUNCTION private.v2_book_plan_rows(
  p_shop_id text, p_operation_id text, p_device_id text, p_rows jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  r jsonb;
  v_booked integer := 0;
BEGIN
  FOR r IN SELECT value FROM jsonb_array_elements(coalesce(p_rows, '[]'::jsonb)) LOOP
    IF private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id, r) THEN
      v_booked := v_booked + 1;
    END IF;
  END LOOP;
  RETURN v_booked;
END
$$;

-- A sale or an expense. p_plan: {"invoice": header columns, "items": line columns,
-- "rows": plan rows}. The stored document decides (a replay is checked against
-- it): its balance rows are what its lines cause and never put stock back, its
-- cash rows (drawer and accounts) add up to the paid amount, which its lines bound
-- (with what an overpaid sale leaves the customer), and its one person row, a
-- credit sale's, is at most what the invoice leaves owed or overpaid.
CREATE OR REPLACE FUNCTION public.v2_book_sale(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := coalesce(nullif(p_plan->'invoice'->>'invoice_type', ''), 'SALE');
  v_action text;
  v_invoice_id text;
  inv v2_invoices;
  s record;
  v_lines double precision;
BEGIN
  IF v_type NOT IN ('SALE', 'EXPENSE') THEN
    RAISE EXCEPTION 'not a sale: %', v_type USING ERRCODE = '22023';
  END IF;
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  v_invoice_id := private.v2_store_plan_invoice(p_shop_id, p_operation_id, p_device_id,
                                                p_plan->'invoice' || jsonb_build_object('invoice_type', v_type),
                                                p_plan->'items');
  SELECT * INTO inv FROM v2_invoices WHERE id = v_invoice_id;
  IF inv.invoice_type NOT IN ('SALE', 'EXPENSE') THEN
    PERFORM private.v2_plan_refuse('the invoice is not a sale');
  END IF;
  -- The rights the device asks at the checkout: the invoice's type's, and each
  -- stored line's by what it sells.
  FOR v_action IN
    SELECT unnest(public.v2_invoice_actions(inv.invoice_type, inv.paid_amount, inv.debt_amount))
    UNION
    SELECT CASE WHEN action_type = 'مصروف_خصم' THEN 'home.expense'
                WHEN action_type = 'خصم_فاتورة' THEN 'home.discount'
                WHEN action_type = 'بيع_خدمة' THEN 'home.services'
                WHEN category_name = 'wallets' THEN 'home.wallets'
                WHEN category_name = 'pos' THEN 'home.machines'
                ELSE 'sale.create' END
      FROM v2_invoice_items WHERE invoice_id = v_invoice_id
    UNION
    SELECT 'sale.wholesale' FROM v2_invoice_items WHERE invoice_id = v_invoice_id AND pricing_tier = 'wholesale'
  LOOP
    PERFORM public.v2_require_action(p_shop_id, v_action);
  END LOOP;

  PERFORM private.v2_check_line_rows(v_invoice_id, p_plan->'rows', -1);
  SELECT * INTO s FROM private.v2_plan_sums(p_plan->'rows');
  IF NOT s.kinds <@ ARRAY['stock', 'machine', 'wallet', 'account', 'drawer', 'person'] THEN
    PERFORM private.v2_plan_refuse('a row a sale does not book');
  END IF;
  -- A customer's balance row is a credit sale's (an overpaid sale leaves its surplus as credit).
  IF s.people > 0 THEN
    PERFORM public.v2_require_action(p_shop_id, 'sale.credit');
  END IF;
  SELECT coalesce(sum(abs(subtotal)), 0) INTO v_lines FROM v2_invoice_items WHERE invoice_id = v_invoice_id;
  IF abs(inv.paid_amount) > v_lines + s.person_amount + 0.01 THEN
    PERFORM private.v2_plan_refuse('more paid than the lines are worth');
  END IF;
  IF abs(s.cash - inv.paid_amount) > 0.01 OR s.cash_size > abs(inv.paid_amount) + 2 * v_lines + 0.01 THEN
    PERFORM private.v2_plan_refuse('the cash rows are not the paid amount');
  END IF;
  IF s.people > 1
     OR s.person_amount > abs(inv.debt_amount) + greatest(abs(inv.paid_amount) - abs(inv.total_amount), 0) + 0.01 THEN
    PERFORM private.v2_plan_refuse('the person row is not what the invoice leaves');
  END IF;

  -- A replay after the invoice changed sides keeps only the current balance row.
  UPDATE v2_transactions SET is_deleted = true, deleted_at = now(), operation_id = p_operation_id,
         device_id = p_device_id
   WHERE shop_id = p_shop_id AND NOT is_deleted
     AND firebase_doc_id IN (inv.firebase_doc_id || '_sale_debt_balance', inv.firebase_doc_id || '_sale_credit_balance')
     AND firebase_doc_id NOT IN (SELECT r->>'doc_id' FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r)
                                  WHERE r->>'kind' = 'person');
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, p_plan->'rows');
END
$$;

-- A purchase. p_plan as for a sale: its stock rows raise each bought product by
-- its line's quantity, its cash rows (all out) add up to the paid amount, and its
-- person rows are the supplier's statement.
CREATE OR REPLACE FUNCTION public.v2_book_purchase(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_invoice_id text;
  inv v2_invoices;
  s record;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'purchase.create');
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  v_invoice_id := private.v2_store_plan_invoice(p_shop_id, p_operation_id, p_device_id,
                                                p_plan->'invoice' || '{"invoice_type": "PURCHASE"}'::jsonb,
                                                p_plan->'items');
  SELECT * INTO inv FROM v2_invoices WHERE id = v_invoice_id;
  IF inv.invoice_type <> 'PURCHASE' THEN
    PERFORM private.v2_plan_refuse('the invoice is not a purchase');
  END IF;
  PERFORM private.v2_check_line_rows(v_invoice_id, p_plan->'rows', 1);
  SELECT * INTO s FROM private.v2_plan_sums(p_plan->'rows');
  IF NOT s.kinds <@ ARRAY['stock', 'account', 'drawer', 'person'] THEN
    PERFORM private.v2_plan_refuse('a row a purchase does not book');
  END IF;
  IF abs(s.cash + inv.paid_amount) > 0.01 OR abs(s.cash_size + s.cash) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the cash rows are not the paid amount');
  END IF;
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, p_plan->'rows');
END
$$;

-- A machine or wallet top-up. p_plan {"rows"}: one "balance" row raising the
-- machine or wallet, and either the cash that paid it (out of the drawer or an
-- account, the same amount) or the person it is owed to (the same amount), or
-- neither (on credit without a name).
CREATE OR REPLACE FUNCTION public.v2_book_resource_charge(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_balance jsonb;
  v_amount double precision;
  s record;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'resources.charge');
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  SELECT r INTO v_balance FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r)
   WHERE r->>'kind' IN ('machine', 'wallet');
  v_amount := coalesce((v_balance->>'delta')::double precision, 0);
  SELECT * INTO s FROM private.v2_plan_sums(p_plan->'rows');
  IF v_balance->>'key' IS DISTINCT FROM 'balance' OR v_amount <= 0
     OR (SELECT count(*) FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r)
          WHERE r->>'kind' IN ('machine', 'wallet')) <> 1 THEN
    PERFORM private.v2_plan_refuse('a top-up raises one machine or wallet');
  END IF;
  IF NOT s.kinds <@ ARRAY['machine', 'wallet', 'account', 'drawer', 'person']
     OR (s.cash_size > 0 AND (s.people > 0 OR abs(s.cash + v_amount) > 0.01 OR abs(s.cash_size + s.cash) > 0.01))
     OR (s.people > 0 AND (s.people > 1 OR abs(s.person_amount - v_amount) > 0.01)) THEN
    PERFORM private.v2_plan_refuse('the top-up is not paid by its amount');
  END IF;
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, p_plan->'rows');
END
$$;

-- Cash into or out of the drawer ("cash.adjust"), or between the drawer and a
-- treasury account ("cash.transfer": one account row balancing the drawer rows).
-- p_plan {"rows", "transfer_id"}; a drawer row of an earlier transfer upload names
-- its transfer.
CREATE OR REPLACE FUNCTION public.v2_book_cash_move(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  s record;
  v_accounts integer := (SELECT count(*) FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r)
                          WHERE r->>'kind' = 'account');
BEGIN
  SELECT * INTO s FROM private.v2_plan_sums(p_plan->'rows');
  PERFORM public.v2_require_action(
    p_shop_id, CASE WHEN v_accounts > 0 OR coalesce(p_plan->>'transfer_id', '') <> '' THEN 'cash.transfer'
                    ELSE 'cash.adjust' END);
  IF NOT s.kinds <@ ARRAY['account', 'drawer'] OR v_accounts > 1 OR (v_accounts = 1 AND abs(s.cash) > 0.01) THEN
    PERFORM private.v2_plan_refuse('a transfer moves the same cash out of one side and into the other');
  END IF;
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, p_plan->'rows');
END
$$;

-- The earlier once-procedures book through the helper: a line's stock change, a
-- repair's part, a cash move on the account linked to its source.
CREATE OR REPLACE FUNCTION private.v2_apply_stock_delta_once(
  p_shop_id text, p_operation_id text, p_line integer, p_product_id text, p_delta double precision,
  p_device_id text, p_floor_zero boolean DEFAULT false)
RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
           jsonb_build_object('key', 'line:' || p_line, 'kind', 'stock', 'entity_id', p_product_id, 'delta', p_delta)
           || CASE WHEN p_floor_zero THEN '{"floor": 0}'::jsonb ELSE '{}'::jsonb END);
$$;

CREATE OR REPLACE FUNCTION private.v2_maintenance_move_stock(
  p_shop_id text, p_operation_id text, p_line integer, p_product_id text, p_delta double precision,
  p_device_id text)
RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
           jsonb_build_object('key', 'line:' || p_line, 'kind', 'stock', 'entity_id', p_product_id, 'delta', p_delta,
                              'missing', 'skip'));
$$;

-- Books a signed cash amount on the treasury account linked to a source (a
-- category by name, a machine or wallet by id, else by name) as the account's
-- movement under p_movement_doc_id. False when no account is linked.
CREATE OR REPLACE FUNCTION private.v2_apply_linked_treasury_move(
  p_shop_id text, p_source_type text, p_source_id text, p_source_name text, p_signed_amount double precision,
  p_title text, p_note text, p_happened_at timestamptz, p_movement_doc_id text, p_operation_id text,
  p_device_id text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_account text;
BEGIN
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
  PERFORM private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
    jsonb_build_object('key', p_movement_doc_id, 'kind', 'account', 'entity_id', v_account, 'delta', p_signed_amount,
                       'doc_id', p_movement_doc_id, 'title', p_title, 'note', p_note, 'happened_at', p_happened_at));
  RETURN true;
END
$$;

-- One unit of the product into the job, once per operation: the part is listed
-- and costed only by the run that books its stock.
CREATE OR REPLACE FUNCTION public.v2_add_maintenance_part(
  p_shop_id text, p_maintenance_doc_id text, p_product_id text, p_operation_id text, p_device_id text,
  p_actor_user_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  p record;
  j v2_maintenance_jobs;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.add');
  IF EXISTS (SELECT 1 FROM private.v2_plan_rows_booked WHERE shop_id = p_shop_id AND operation_id = p_operation_id) THEN
    RETURN;
  END IF;
  SELECT id, name, price_buy, count INTO p FROM v2_products
   WHERE shop_id = p_shop_id AND (id = p_product_id OR firebase_doc_id = p_product_id) AND NOT is_deleted
   ORDER BY (id = p_product_id) DESC LIMIT 1 FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'القطعة غير موجودة في المخزون' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(p.count, 0) < 1 THEN
    RAISE EXCEPTION 'القطعة غير متاحة حاليا' USING ERRCODE = 'P0001';
  END IF;
  j := private.v2_maintenance_job(p_shop_id, p_maintenance_doc_id);
  IF j.id IS NULL OR j.is_deleted THEN
    RAISE EXCEPTION 'لم يتم العثور على جهاز الصيانة' USING ERRCODE = 'P0001';
  END IF;
  IF NOT private.v2_maintenance_move_stock(p_shop_id, p_operation_id, 0, p.id, -1, p_device_id) THEN
    RETURN;
  END IF;
  UPDATE v2_maintenance_jobs SET used_parts = coalesce(used_parts, '[]'::jsonb) || to_jsonb(p.name),
         total_parts_wholesale_price = coalesce(total_parts_wholesale_price, 0) + coalesce(p.price_buy, 0),
         operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
   WHERE id = j.id;
END
$$;

-- A warehouse move is booked once per operation through the helper; the move
-- applies its own effect.
CREATE OR REPLACE FUNCTION private.v2_apply_warehouse_move(
  p_kind text, p_shop_id text, p_product_id text, p_source_warehouse_id text, p_destination_warehouse_id text,
  p_quantity double precision, p_note text, p_created_by text, p_category_name text,
  p_operation_id text, p_device_id text, p_movement_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text;
  v_barcode text;
  v_quantity double precision := coalesce(p_quantity, 0);
  v_main double precision := 0;
  v_type text;
  v_source_type text;
  v_destination_type text;
  v_warehouse text;
  v_removed double precision;
BEGIN
  IF coalesce(trim(p_product_id), '') = '' THEN
    RAISE EXCEPTION 'product id is required' USING ERRCODE = '22023';
  END IF;
  IF p_kind <> 'remove' AND v_quantity <= 0 THEN
    RAISE EXCEPTION 'quantity must be above 0' USING ERRCODE = '22023';
  END IF;
  IF p_kind = 'warehouse_to_warehouse' AND p_source_warehouse_id = p_destination_warehouse_id THEN
    RAISE EXCEPTION 'source and destination are the same warehouse' USING ERRCODE = '22023';
  END IF;
  IF coalesce(trim(p_operation_id), '') <> ''
     AND NOT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id, '{"key": "move", "kind": "operation"}') THEN
    RETURN;
  END IF;
  -- Locks the warehouses taking part, so an emptiness check cannot interleave.
  PERFORM 1 FROM v2_warehouses WHERE shop_id = p_shop_id
     AND id IN (p_source_warehouse_id, p_destination_warehouse_id) FOR SHARE;
  SELECT name, barcode INTO v_name, v_barcode FROM v2_products WHERE shop_id = p_shop_id AND id = p_product_id;
  IF NOT FOUND AND p_kind <> 'remove' THEN
    RAISE EXCEPTION 'product % is not on the server yet', p_product_id USING ERRCODE = 'P0002';
  END IF;

  IF p_kind = 'remove' THEN
    -- The device sends the quantity it removed, so the change commutes with
    -- moves uploaded after it; rows queued without it remove what the server holds.
    IF p_quantity IS NULL THEN
      SELECT quantity INTO v_removed FROM v2_warehouse_product_stocks
       WHERE shop_id = p_shop_id AND warehouse_id = p_source_warehouse_id AND product_id = p_product_id
         AND NOT is_deleted FOR UPDATE;
      v_quantity := coalesce(v_removed, 0);
    END IF;
    INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, is_deleted, deleted_at,
                                             operation_id, device_id)
    VALUES (p_shop_id, p_source_warehouse_id, p_product_id, -v_quantity, abs(v_quantity) <= 0.0001,
            CASE WHEN abs(v_quantity) <= 0.0001 THEN now() END, p_operation_id, p_device_id)
    ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
      quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                      ELSE v2_warehouse_product_stocks.quantity END - v_quantity,
      is_deleted = abs(CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                            ELSE v2_warehouse_product_stocks.quantity END - v_quantity) <= 0.0001,
      deleted_at = now(), updated_at = now(),
      operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    IF v_quantity <= 0 THEN
      RETURN;
    END IF;
    v_type := 'warehouse_delete'; v_source_type := 'warehouse'; v_destination_type := 'none';
    v_warehouse := p_source_warehouse_id;
  ELSE
    IF p_kind IN ('add', 'main_to_warehouse') THEN
      v_main := -v_quantity;
      v_type := 'main_to_warehouse'; v_source_type := 'main'; v_destination_type := 'warehouse';
      v_warehouse := p_destination_warehouse_id;
    ELSIF p_kind = 'warehouse_to_main' THEN
      v_main := v_quantity;
      v_type := 'warehouse_to_main'; v_source_type := 'warehouse'; v_destination_type := 'main';
      v_warehouse := p_source_warehouse_id;
    ELSIF p_kind = 'warehouse_to_warehouse' THEN
      v_type := 'warehouse_to_warehouse'; v_source_type := 'warehouse'; v_destination_type := 'warehouse';
      v_warehouse := p_destination_warehouse_id;
    ELSE
      RAISE EXCEPTION 'unknown warehouse move %', p_kind USING ERRCODE = '22023';
    END IF;
    IF v_main <> 0 THEN
      UPDATE v2_products SET count = count + v_main, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND id = p_product_id;
    END IF;
    IF p_source_warehouse_id IS NOT NULL THEN
      INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, operation_id, device_id)
      VALUES (p_shop_id, p_source_warehouse_id, p_product_id, -v_quantity, p_operation_id, p_device_id)
      ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
        quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                        ELSE v2_warehouse_product_stocks.quantity END - v_quantity,
        is_deleted = false, deleted_at = NULL, updated_at = now(),
        operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    END IF;
    IF p_destination_warehouse_id IS NOT NULL THEN
      INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, warehouse_category_name,
                                               operation_id, device_id)
      VALUES (p_shop_id, p_destination_warehouse_id, p_product_id, v_quantity,
              nullif(trim(coalesce(p_category_name, '')), ''), p_operation_id, p_device_id)
      ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
        quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                        ELSE v2_warehouse_product_stocks.quantity END + v_quantity,
        warehouse_category_name = coalesce(EXCLUDED.warehouse_category_name,
                                           v2_warehouse_product_stocks.warehouse_category_name),
        is_deleted = false, deleted_at = NULL, updated_at = now(),
        operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    END IF;
  END IF;

  INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, source_warehouse_id,
                                  destination_type, destination_warehouse_id, quantity, product_name_snapshot,
                                  barcode_snapshot, note, created_by, warehouse_id, operation_id, device_id)
  VALUES (coalesce(nullif(trim(coalesce(p_movement_id, '')), ''), gen_random_uuid()::text), p_shop_id, p_product_id,
          v_type, v_source_type, CASE WHEN v_source_type = 'warehouse' THEN p_source_warehouse_id END,
          v_destination_type, CASE WHEN v_destination_type = 'warehouse' THEN p_destination_warehouse_id END,
          v_quantity, coalesce(v_name, ''), CASE WHEN p_kind IN ('add', 'remove') THEN NULL ELSE v_barcode END,
          p_note, p_created_by, v_warehouse, p_operation_id, p_device_id)
  ON CONFLICT DO NOTHING;
END
$$;

-- The once-tables the helper replaced (their bookings were carried over above).
DROP TABLE public.upload_resource_charges_applied;
DROP TABLE public.upload_warehouse_moves_applied;
DROP TABLE private.v2_maintenance_stock_moves;

-- Procedures that computed a plan's split again, or took balance changes no
-- stored line bounds, give way to the booking procedures.
DROP FUNCTION public.v2_apply_sale_side_effects(text, text, text, text, text, jsonb);
DROP FUNCTION private.v2_apply_sale_side_effects(text, text, text, text, text, jsonb);
DROP FUNCTION public.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz,
                                                   text, text, text);
DROP FUNCTION public.v2_settle_purchase_cash_once(text, text, text, text, jsonb);
DROP FUNCTION public.v2_apply_purchase_stock_once(text, text, text, jsonb);
DROP FUNCTION public.v2_charge_resource_once(text, text, text, text, text, text, double precision, boolean, text);

REVOKE EXECUTE ON FUNCTION
  private.v2_book_plan_row(text, text, text, jsonb),
  private.v2_register_movement_context(text, text, text, jsonb),
  private.v2_store_plan_invoice(text, text, text, jsonb, jsonb),
  private.v2_plan_refuse(text),
  private.v2_plan_sums(jsonb),
  private.v2_check_line_rows(text, jsonb, double precision),
  private.v2_book_plan_rows(text, text, text, jsonb),
  private.v2_apply_stock_delta_once(text, text, integer, text, double precision, text, boolean),
  private.v2_maintenance_move_stock(text, text, integer, text, double precision, text),
  private.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text,
                                        text),
  private.v2_apply_warehouse_move(text, text, text, text, text, double precision, text, text, text, text, text, text),
  public.v2_book_sale(text, text, text, jsonb, jsonb),
  public.v2_book_purchase(text, text, text, jsonb, jsonb),
  public.v2_book_resource_charge(text, text, text, jsonb, jsonb),
  public.v2_book_cash_move(text, text, text, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_book_sale(text, text, text, jsonb, jsonb),
  public.v2_book_purchase(text, text, text, jsonb, jsonb),
  public.v2_book_resource_charge(text, text, text, jsonb, jsonb),
  public.v2_book_cash_move(text, text, text, jsonb, jsonb) TO authenticated;
