-- Every plan is checked whole before any of its rows is booked, as if its caller
-- had written it by hand: which kinds of rows an operation may hold and under which
-- right (one table), that its rows add up to its document, and that every value the
-- server can derive (a stock floor, a wallet's use, a customer's balance) is
-- derived and not read. A plan that does not add up is refused whole (22023, the
-- reason in the message) and books nothing.
--
-- An operation is booked by its first call only: a replay answers as applied and
-- books nothing, whatever rows it now carries. A row never takes over a row that
-- another operation booked (nor an account): its document id is new, or this
-- operation's own.

-- What each booking procedure's plan may hold: a row kind, and the right its
-- caller needs for it beyond the procedure's own (none when the procedure's suffices).
CREATE TABLE IF NOT EXISTS private.v2_plan_row_rules (
  procedure text NOT NULL,
  kind text NOT NULL,
  action_key text,
  PRIMARY KEY (procedure, kind)
);
REVOKE ALL ON private.v2_plan_row_rules FROM PUBLIC;
DELETE FROM private.v2_plan_row_rules;
INSERT INTO private.v2_plan_row_rules (procedure, kind, action_key) VALUES
  ('v2_book_sale', 'stock', NULL),
  ('v2_book_sale', 'machine', 'home.machines'),
  ('v2_book_sale', 'wallet', 'home.wallets'),
  ('v2_book_sale', 'drawer', NULL),
  ('v2_book_sale', 'account', NULL),
  ('v2_book_sale', 'person', 'sale.credit'),
  ('v2_book_purchase', 'stock', NULL),
  ('v2_book_purchase', 'drawer', NULL),
  ('v2_book_purchase', 'account', NULL),
  ('v2_book_purchase', 'person', NULL),
  ('v2_book_resource_charge', 'machine', NULL),
  ('v2_book_resource_charge', 'wallet', NULL),
  ('v2_book_resource_charge', 'drawer', NULL),
  ('v2_book_resource_charge', 'account', NULL),
  ('v2_book_resource_charge', 'person', NULL),
  ('v2_book_cash_move', 'drawer', NULL),
  ('v2_book_cash_move', 'account', 'cash.transfer'),
  ('v2_book_repair', 'drawer', NULL),
  ('v2_book_repair', 'stock', NULL),
  ('v2_book_warehouse_move', 'stock', NULL),
  ('v2_book_warehouse_move', 'warehouse', NULL),
  ('v2_book_return', 'stock', NULL),
  ('v2_book_return', 'machine', NULL),
  ('v2_book_return', 'wallet', NULL),
  ('v2_book_return', 'drawer', NULL),
  ('v2_book_return', 'account', NULL),
  ('v2_book_return', 'person', NULL);

-- The first booking of an operation by p_call: false when the operation was booked
-- before (by any call, or by the procedures that booked before calls were marked),
-- so that the caller answers as applied and books nothing. A concurrent first
-- booking waits on the mark and then finds it.
CREATE OR REPLACE FUNCTION private.v2_first_booking(
  p_shop_id text, p_operation_id text, p_device_id text, p_call text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  IF NOT private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, p_call) THEN
    RETURN false;
  END IF;
  RETURN NOT EXISTS (SELECT 1 FROM private.v2_plan_rows_booked
                      WHERE shop_id = p_shop_id AND operation_id = p_operation_id AND row_key <> 'call:' || p_call);
END
$$;

-- A plan's rows as the caller may send them for p_procedure: each of a kind the
-- procedure books, under the right that kind needs, each key once, none setting a
-- stock floor (the server's own, for a purchase taken back).
CREATE OR REPLACE FUNCTION private.v2_plan_rows_allowed(p_procedure text, p_shop_id text, p_rows jsonb)
RETURNS jsonb LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_rows jsonb := coalesce(p_rows, '[]'::jsonb);
  v_action text;
BEGIN
  IF jsonb_typeof(v_rows) <> 'array'
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r) WHERE jsonb_typeof(r) <> 'object') THEN
    PERFORM private.v2_plan_refuse('the rows are not a list of rows');
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
              LEFT JOIN private.v2_plan_row_rules k ON k.procedure = p_procedure AND k.kind = r->>'kind'
             WHERE k.kind IS NULL) THEN
    PERFORM private.v2_plan_refuse('a row ' || p_procedure || ' does not book');
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
              GROUP BY nullif(trim(coalesce(r->>'key', '')), '') HAVING count(*) > 1) THEN
    PERFORM private.v2_plan_refuse('two rows under one key');
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r) WHERE r ? 'floor') THEN
    PERFORM private.v2_plan_refuse('a stock floor is the server''s to set');
  END IF;
  FOR v_action IN
    SELECT DISTINCT k.action_key FROM jsonb_array_elements(v_rows) AS x(r)
      JOIN private.v2_plan_row_rules k ON k.procedure = p_procedure AND k.kind = r->>'kind'
     WHERE k.action_key IS NOT NULL
  LOOP
    PERFORM public.v2_require_action(p_shop_id, v_action);
  END LOOP;
  RETURN v_rows;
END
$$;

-- A wallet's use counts on the day its row names (the operation's own day, which
-- an upload made days later still carries), never on a day still to come.
CREATE OR REPLACE FUNCTION private.v2_plan_use_day(p_row jsonb)
RETURNS text LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF coalesce(p_row->>'day', '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
    PERFORM private.v2_plan_refuse('a wallet use needs its day');
  END IF;
  IF to_date(p_row->>'day', 'YYYY-MM-DD') > (now() AT TIME ZONE 'UTC')::date + 1 THEN
    PERFORM private.v2_plan_refuse('a wallet use on a day still to come');
  END IF;
  RETURN p_row->>'day';
END
$$;

-- The row with the wallet use the server derives: p_usage on the row's day (none
-- when 0; below 0, use given back). A row that names another use is refused.
CREATE OR REPLACE FUNCTION private.v2_plan_row_with_use(p_row jsonb, p_usage double precision)
RETURNS jsonb LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF abs(coalesce((p_row->>'usage')::double precision, p_usage) - p_usage) > 0.01 THEN
    PERFORM private.v2_plan_refuse('a wallet use its row does not cause');
  END IF;
  IF abs(p_usage) <= 0.0001 THEN
    RETURN p_row - 'usage' - 'day';
  END IF;
  RETURN p_row || jsonb_build_object('usage', p_usage, 'day', private.v2_plan_use_day(p_row));
END
$$;

-- The treasury account a cash row names (by id or document id), when it is one of
-- the shop's accounts that a link of p_source_type routes cash to: by the source's
-- id, or by its name, or for a category link by any of p_names (trimmed, any case).
-- Links since removed count: the device booked on the link it had.
CREATE OR REPLACE FUNCTION private.v2_plan_account_linked(
  p_shop_id text, p_account text, p_source_type text, p_source_id text, p_names text[])
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN EXISTS (
    SELECT 1 FROM v2_treasuries a
      JOIN v2_treasury_links l ON l.shop_id = a.shop_id AND l.treasury_id IN (a.id, a.firebase_doc_id)
     WHERE a.shop_id = p_shop_id AND a.type = 'ACCOUNT' AND (a.id = p_account OR a.firebase_doc_id = p_account)
       AND l.source_type = p_source_type
       AND ((p_source_id IS NOT NULL AND l.source_id = p_source_id)
            OR lower(trim(coalesce(l.source_name, ''))) IN (SELECT lower(trim(n)) FROM unnest(p_names) AS n)));
END
$$;

-- The signed cash of a drawer or account row.
CREATE OR REPLACE FUNCTION private.v2_plan_row_cash(p_row jsonb)
RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(CASE p_row->>'kind' WHEN 'account' THEN (p_row->>'delta')::double precision
                                      ELSE (p_row->>'amount')::double precision END, 0);
$$;

-- p_rows with p_values (what the server derives) set on every row of p_kind.
CREATE OR REPLACE FUNCTION private.v2_plan_rows_with(p_rows jsonb, p_kind text, p_values jsonb)
RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN coalesce((SELECT jsonb_agg(CASE WHEN r->>'kind' = p_kind THEN r || p_values ELSE r END ORDER BY n)
                     FROM jsonb_array_elements(coalesce(p_rows, '[]'::jsonb)) WITH ORDINALITY AS x(r, n)),
                  '[]'::jsonb);
END
$$;

-- The booking helper, as in 024, with one more rule: a drawer, account movement or
-- person row takes a document id that is new or that this operation booked; it
-- never takes over, revives or retypes a row of another operation or an account.
CREATE OR REPLACE FUNCTION private.v2_book_plan_row_of_shop(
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
  IF v_kind = 'wallet' AND abs(v_usage) > 0.0001 AND coalesce(v_day, '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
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
  ELSIF v_kind = 'wallet' AND v_usage < -0.0001 THEN
    -- Use given back (a return) comes off the day and the month it was taken on,
    -- while the wallet still counts them, never below 0; neither moves.
    UPDATE v2_wallets SET
      current_balance = current_balance + v_delta,
      daily_usage = CASE WHEN last_update_day = v_day THEN greatest(daily_usage + v_usage, 0) ELSE daily_usage END,
      monthly_usage = CASE WHEN last_update_month = left(v_day, 7) THEN greatest(monthly_usage + v_usage, 0)
                           ELSE monthly_usage END,
      updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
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
      device_id = EXCLUDED.device_id, is_deleted = false, deleted_at = NULL, updated_at = now()
     WHERE v2_treasuries.type <> 'ACCOUNT' AND v2_treasuries.operation_id = EXCLUDED.operation_id;
    IF NOT FOUND THEN
      PERFORM private.v2_plan_refuse('a treasury row another operation booked');
    END IF;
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
      device_id = EXCLUDED.device_id, is_deleted = false, deleted_at = NULL, updated_at = now()
     WHERE v2_transactions.operation_id = EXCLUDED.operation_id;
    IF NOT FOUND THEN
      PERFORM private.v2_plan_refuse('a balance row another operation booked');
    END IF;
  END IF;
  RETURN true;
END
$$;

-- An uploaded invoice's header and lines, as in 024; an invoice stored by another
-- operation is refused (a second operation does not book the same document again).
CREATE OR REPLACE FUNCTION private.v2_store_plan_invoice(
  p_shop_id text, p_operation_id text, p_device_id text, p_invoice jsonb, p_items jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_doc text := nullif(trim(coalesce(p_invoice->>'firebase_doc_id', '')), '');
  v_id text;
  v_operation text;
  v_at timestamptz := coalesce((p_invoice->>'happened_at')::timestamptz, now());
BEGIN
  IF v_doc IS NULL THEN
    RAISE EXCEPTION 'invoice document id is required' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(coalesce(p_items, '[]'::jsonb)) <> 'array' THEN
    PERFORM private.v2_plan_refuse('the lines are not a list');
  END IF;
  SELECT id, operation_id INTO v_id, v_operation FROM v2_invoices WHERE shop_id = p_shop_id AND firebase_doc_id = v_doc;
  IF v_id IS NOT NULL AND v_operation IS DISTINCT FROM p_operation_id
     AND NOT EXISTS (SELECT 1 FROM v2_invoice_items WHERE shop_id = p_shop_id AND invoice_id = v_id
                        AND operation_id = p_operation_id) THEN
    PERFORM private.v2_plan_refuse('the invoice was booked by another operation');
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

-- Books each row of p_rows in order (rows a procedure checked); the number booked now.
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

-- The cash rows of a sale, checked against its stored lines. Each is named after the
-- invoice ("<doc>_treasury_<part>", its key its document id): a line's own cash
-- ("item_<i>", at most what line i is worth, of its sign, on the drawer or on the
-- account its machine or wallet is linked to), the goods' share of what is left of
-- the paid amount ("category_<k>" on an account a category is linked to, or the one
-- "drawer" row), all of one sign; together they are the paid amount.
CREATE OR REPLACE FUNCTION private.v2_check_sale_cash(
  p_shop_id text, p_invoice_id text, p_doc text, p_paid double precision, p_rows jsonb)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  r jsonb;
  v_part text;
  v_cash double precision;
  v_line v2_invoice_items;
  v_sum double precision := 0;
  v_goods_plus double precision := 0;
  v_goods_minus double precision := 0;
  v_balance_entity text;
BEGIN
  FOR r IN SELECT value FROM jsonb_array_elements(p_rows) LOOP
    CONTINUE WHEN r->>'kind' NOT IN ('drawer', 'account');
    IF r->>'doc_id' IS NULL OR r->>'key' IS DISTINCT FROM r->>'doc_id'
       OR left(r->>'doc_id', length(p_doc) + 10) <> p_doc || '_treasury_' THEN
      PERFORM private.v2_plan_refuse('a cash row not named after its invoice');
    END IF;
    v_part := substr(r->>'doc_id', length(p_doc) + 11);
    v_cash := private.v2_plan_row_cash(r);
    v_sum := v_sum + v_cash;
    IF v_part ~ '^item_\d+$' THEN
      v_line := NULL;
      SELECT * INTO v_line FROM v2_invoice_items
       WHERE shop_id = p_shop_id AND invoice_id = p_invoice_id AND id = p_invoice_id || '_' || substr(v_part, 6);
      IF v_line.id IS NULL
         OR (v_line.product_id IS NOT NULL AND coalesce(v_line.category_name, '') NOT IN ('pos', 'wallets')
             AND coalesce(v_line.action_type, '') NOT IN ('شحن_رصيد', 'إيداع_كاش', 'سحب_كاش'))
         OR v_cash * v_line.subtotal < 0 OR abs(v_cash) > abs(v_line.subtotal) + 0.01 THEN
        PERFORM private.v2_plan_refuse('a line''s cash its line does not hold');
      END IF;
      IF r->>'kind' = 'account' THEN
        SELECT b->>'entity_id' INTO v_balance_entity FROM jsonb_array_elements(p_rows) AS x(b)
         WHERE b->>'kind' IN ('machine', 'wallet') AND b->>'key' = 'line:' || substr(v_part, 6);
        IF v_line.category_name NOT IN ('pos', 'wallets')
           OR NOT private.v2_plan_account_linked(p_shop_id, r->>'entity_id',
                                                 CASE v_line.category_name WHEN 'pos' THEN 'machine' ELSE 'wallet' END,
                                                 v_balance_entity, ARRAY[v_line.product_name]) THEN
          PERFORM private.v2_plan_refuse('a line''s cash on an account its source is not linked to');
        END IF;
      END IF;
    ELSIF (v_part = 'drawer' AND r->>'kind' = 'drawer') OR (v_part ~ '^category_\d+$' AND r->>'kind' = 'account') THEN
      IF r->>'kind' = 'account'
         AND NOT private.v2_plan_account_linked(
               p_shop_id, r->>'entity_id', 'category', NULL,
               ARRAY(SELECT coalesce(category_name, '') FROM v2_invoice_items
                      WHERE shop_id = p_shop_id AND invoice_id = p_invoice_id)) THEN
        PERFORM private.v2_plan_refuse('the goods'' cash on an account no category is linked to');
      END IF;
      IF v_cash >= 0 THEN v_goods_plus := v_goods_plus + v_cash; ELSE v_goods_minus := v_goods_minus - v_cash; END IF;
    ELSE
      PERFORM private.v2_plan_refuse('a cash row the sale does not make');
    END IF;
  END LOOP;
  IF least(v_goods_plus, v_goods_minus) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the goods'' cash goes both ways');
  END IF;
  IF abs(v_sum - p_paid) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the cash rows are not the paid amount');
  END IF;
END
$$;

-- A sale or an expense. p_plan: {"invoice", "items", "rows"}. The stored document
-- decides: its lines add up to its total, its paid amount lies between nothing and
-- that total (a payout's both negative; beyond it only as a named customer's
-- credit) and leaves its debt; its balance rows are
-- what its lines cause; its cash rows add up to the paid amount as its lines hold
-- it; its one person row is the named customer's share left unpaid, as the server
-- derives it.
CREATE OR REPLACE FUNCTION public.v2_book_sale(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := coalesce(nullif(p_plan->'invoice'->>'invoice_type', ''), 'SALE');
  v_action text;
  v_invoice_id text;
  v_rows jsonb;
  inv v2_invoices;
  v_lines double precision;
  v_paid double precision;
  v_over double precision := 0;
  v_customer text;
  v_owes boolean;
  v_person jsonb;
  v_people integer;
BEGIN
  IF v_type NOT IN ('SALE', 'EXPENSE') THEN
    RAISE EXCEPTION 'not a sale: %', v_type USING ERRCODE = '22023';
  END IF;
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT private.v2_first_booking(p_shop_id, p_operation_id, p_device_id, 'v2_book_sale') THEN
    RETURN 0;
  END IF;
  v_rows := private.v2_plan_rows_allowed('v2_book_sale', p_shop_id, p_plan->'rows');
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

  -- The document adds up.
  SELECT coalesce(sum(subtotal), 0) INTO v_lines FROM v2_invoice_items WHERE invoice_id = v_invoice_id;
  v_customer := nullif(trim(coalesce(inv.customer_name, '')), '');
  IF v_customer = 'عميل نقدي' OR inv.invoice_type <> 'SALE' THEN
    v_customer := NULL;
  END IF;
  IF inv.invoice_type = 'EXPENSE' THEN
    IF abs(inv.total_amount - abs(v_lines)) > 0.01 OR abs(inv.paid_amount + abs(v_lines)) > 0.01
       OR abs(inv.debt_amount) > 0.01 THEN
      PERFORM private.v2_plan_refuse('an expense pays out its lines');
    END IF;
  ELSIF abs(inv.total_amount - v_lines) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the total is not its lines');
  ELSE
    -- Paid in the total's direction; beyond the total only by a named customer's
    -- credit (as sales queued by earlier versions were).
    v_paid := inv.paid_amount * (CASE WHEN inv.total_amount < 0 THEN -1 ELSE 1 END);
    v_over := greatest(v_paid - abs(inv.total_amount), 0);
    IF v_paid < -0.01 OR (v_over > 0.01 AND (v_customer IS NULL OR abs(inv.debt_amount) > 0.01)) THEN
      PERFORM private.v2_plan_refuse('the paid amount lies outside the total');
    END IF;
    IF v_over <= 0.01 AND abs(inv.debt_amount - (inv.total_amount - inv.paid_amount)) > 0.01 THEN
      PERFORM private.v2_plan_refuse('the debt is not what is left unpaid');
    END IF;
  END IF;

  -- Balance rows are what the lines cause; a wallet's use is what the line sends out.
  PERFORM private.v2_check_line_rows(v_invoice_id, v_rows, -1);
  SELECT coalesce(jsonb_agg(CASE WHEN r->>'kind' = 'wallet'
                                 THEN private.v2_plan_row_with_use(r, greatest(-(r->>'delta')::double precision, 0))
                                 ELSE r END ORDER BY n), '[]'::jsonb)
    INTO v_rows FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS x(r, n);
  PERFORM private.v2_check_sale_cash(p_shop_id, v_invoice_id, inv.firebase_doc_id, inv.paid_amount, v_rows);

  -- The one person row is the named customer's unpaid share, as derived here.
  SELECT count(*) INTO v_people FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'person';
  IF v_people > 0 THEN
    v_owes := inv.debt_amount > 0.01;
    SELECT r INTO v_person FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'person';
    IF v_people > 1 OR v_customer IS NULL OR (abs(inv.debt_amount) <= 0.01 AND v_over <= 0.01)
       OR v_person->>'doc_id' IS DISTINCT FROM
          inv.firebase_doc_id || (CASE WHEN v_owes THEN '_sale_debt_balance' ELSE '_sale_credit_balance' END)
       OR v_person->>'key' IS DISTINCT FROM v_person->>'doc_id' THEN
      PERFORM private.v2_plan_refuse('the person row is not what the invoice leaves');
    END IF;
    v_rows := private.v2_plan_rows_with(v_rows, 'person', jsonb_build_object(
                'transaction_type', 'فاتورة بيع آجل', 'debt_type', CASE WHEN v_owes THEN 'عليه' ELSE 'له' END,
                'amount', CASE WHEN abs(inv.debt_amount) > 0.01 THEN abs(inv.debt_amount) ELSE v_over END,
                'person_name', v_customer, 'phone', inv.customer_phone, 'invoice_id', inv.firebase_doc_id));
  END IF;
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

-- A purchase. Its lines bound its total, its paid amount lies between nothing and
-- that total and leaves its debt; its stock rows raise each bought product by its
-- line's quantity; its cash rows ("<doc>_purchase_paid" on the drawer, or
-- "<doc>_purchase_category_<i>" on an account a category is linked to) are all out
-- and add up to the paid amount; its person rows are the named supplier's
-- statement: what the shop owes for the lines, less what it paid, is the debt.
CREATE OR REPLACE FUNCTION public.v2_book_purchase(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_invoice_id text;
  v_rows jsonb;
  inv v2_invoices;
  s record;
  v_row jsonb;
  v_worth double precision;
  v_owed double precision;
  v_paid_back double precision;
  v_supplier text;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'purchase.create');
  IF NOT private.v2_first_booking(p_shop_id, p_operation_id, p_device_id, 'v2_book_purchase') THEN
    RETURN 0;
  END IF;
  v_rows := private.v2_plan_rows_allowed('v2_book_purchase', p_shop_id, p_plan->'rows');
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  v_invoice_id := private.v2_store_plan_invoice(p_shop_id, p_operation_id, p_device_id,
                                                p_plan->'invoice' || '{"invoice_type": "PURCHASE"}'::jsonb,
                                                p_plan->'items');
  SELECT * INTO inv FROM v2_invoices WHERE id = v_invoice_id;
  IF inv.invoice_type <> 'PURCHASE' THEN
    PERFORM private.v2_plan_refuse('the invoice is not a purchase');
  END IF;
  -- A line is worth its quantity at its buy price (or the subtotal it carries).
  SELECT coalesce(sum(greatest(abs(price_buy * quantity), abs(subtotal))), 0) INTO v_worth
    FROM v2_invoice_items WHERE invoice_id = v_invoice_id;
  IF inv.total_amount < -0.01 OR inv.total_amount > v_worth + 0.01
     OR inv.paid_amount < -0.01 OR inv.paid_amount > inv.total_amount + 0.01
     OR inv.debt_amount < -0.01 OR inv.debt_amount > inv.total_amount - inv.paid_amount + 0.01 THEN
    PERFORM private.v2_plan_refuse('the paid amount and the debt are not what the lines are worth');
  END IF;
  PERFORM private.v2_check_line_rows(v_invoice_id, v_rows, 1);
  SELECT * INTO s FROM private.v2_plan_sums(v_rows);
  IF abs(s.cash + inv.paid_amount) > 0.01 OR abs(s.cash_size + s.cash) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the cash rows are not the paid amount');
  END IF;
  FOR v_row IN SELECT value FROM jsonb_array_elements(v_rows) LOOP
    IF v_row->>'kind' = 'drawer' AND (v_row->>'doc_id' IS DISTINCT FROM inv.firebase_doc_id || '_purchase_paid'
                                   OR v_row->>'key' IS DISTINCT FROM v_row->>'doc_id') THEN
      PERFORM private.v2_plan_refuse('a cash row not named after its invoice');
    END IF;
    IF v_row->>'kind' = 'account'
       AND (v_row->>'doc_id' IS NULL OR v_row->>'key' IS DISTINCT FROM v_row->>'doc_id'
            OR substr(v_row->>'doc_id', 1, length(inv.firebase_doc_id) + 19) <> inv.firebase_doc_id || '_purchase_category_'
            OR NOT private.v2_plan_account_linked(
                     p_shop_id, v_row->>'entity_id', 'category', NULL,
                     ARRAY(SELECT coalesce(category_name, '') FROM v2_invoice_items WHERE invoice_id = v_invoice_id))) THEN
      PERFORM private.v2_plan_refuse('the paid cash on an account no category of the purchase is linked to');
    END IF;
  END LOOP;
  -- The supplier's statement: owed for the lines (له), less what was paid (عليه).
  IF s.people > 0 THEN
    v_supplier := nullif(trim(coalesce(inv.supplier_name, '')), '');
    SELECT coalesce(sum(abs((r->>'amount')::double precision)) FILTER (WHERE r->>'debt_type' = 'له'), 0),
           coalesce(sum(abs((r->>'amount')::double precision)) FILTER (WHERE r->>'debt_type' = 'عليه'), 0)
      INTO v_owed, v_paid_back
      FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'person';
    IF v_supplier IS NULL OR inv.debt_amount <= 0.01
       OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
                   WHERE r->>'kind' = 'person' AND (r->>'debt_type' IS NULL OR r->>'debt_type' NOT IN ('له', 'عليه')
                                                    OR r->>'key' IS DISTINCT FROM r->>'doc_id'))
       OR v_owed > inv.total_amount + 0.01 OR v_paid_back > inv.paid_amount + 0.01
       OR abs(v_owed - v_paid_back - inv.debt_amount) > 0.01 THEN
      PERFORM private.v2_plan_refuse('the supplier''s rows are not what the purchase leaves');
    END IF;
    v_rows := private.v2_plan_rows_with(v_rows, 'person', jsonb_build_object(
                'person_name', v_supplier, 'phone', NULL, 'invoice_id', inv.firebase_doc_id));
  END IF;
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

-- A machine or wallet top-up: one "balance" row raising it, and either the cash
-- that paid it ("<id>_<kind>_cash_<operation>": the same amount out of the drawer,
-- or out of the account the resource is linked to) or the person it is owed to
-- ("<operation>_<kind>_credit", له the same amount), or neither. A wallet's use is
-- the amount, on the operation's day.
CREATE OR REPLACE FUNCTION public.v2_book_resource_charge(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_rows jsonb;
  v_balance jsonb;
  v_kind text;
  v_amount double precision;
  v_name text;
  v_cash_doc text;
  v_row jsonb;
  s record;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'resources.charge');
  IF NOT private.v2_first_booking(p_shop_id, p_operation_id, p_device_id, 'v2_book_resource_charge') THEN
    RETURN 0;
  END IF;
  v_rows := private.v2_plan_rows_allowed('v2_book_resource_charge', p_shop_id, p_plan->'rows');
  SELECT x.r INTO v_balance FROM jsonb_array_elements(v_rows) AS x(r) WHERE x.r->>'kind' IN ('machine', 'wallet');
  v_kind := v_balance->>'kind';
  v_amount := coalesce((v_balance->>'delta')::double precision, 0);
  IF v_balance->>'key' IS DISTINCT FROM 'balance' OR v_amount <= 0
     OR (SELECT count(*) FROM jsonb_array_elements(v_rows) AS x(r) WHERE x.r->>'kind' IN ('machine', 'wallet')) <> 1 THEN
    PERFORM private.v2_plan_refuse('a top-up raises one machine or wallet');
  END IF;
  SELECT * INTO s FROM private.v2_plan_sums(v_rows);
  IF (s.cash_size > 0 AND (s.people > 0 OR abs(s.cash + v_amount) > 0.01 OR abs(s.cash_size + s.cash) > 0.01))
     OR (s.people > 0 AND (s.people > 1 OR abs(s.person_amount - v_amount) > 0.01)) THEN
    PERFORM private.v2_plan_refuse('the top-up is not paid by its amount');
  END IF;
  IF v_kind = 'machine' THEN
    SELECT name INTO v_name FROM v2_machines
     WHERE shop_id = p_shop_id AND (id = v_balance->>'entity_id' OR firebase_doc_id = v_balance->>'entity_id');
  ELSE
    SELECT name INTO v_name FROM v2_wallets
     WHERE shop_id = p_shop_id AND (id = v_balance->>'entity_id' OR firebase_doc_id = v_balance->>'entity_id');
  END IF;
  v_cash_doc := (v_balance->>'entity_id') || '_' || v_kind || '_cash_' || p_operation_id;
  FOR v_row IN SELECT value FROM jsonb_array_elements(v_rows) LOOP
    IF v_row->>'kind' IN ('drawer', 'account')
       AND (v_row->>'doc_id' IS DISTINCT FROM v_cash_doc OR v_row->>'key' IS DISTINCT FROM v_cash_doc
            OR (v_row->>'kind' = 'account'
                AND NOT private.v2_plan_account_linked(p_shop_id, v_row->>'entity_id', v_kind, v_balance->>'entity_id',
                                                       ARRAY[coalesce(v_name, '')]))) THEN
      PERFORM private.v2_plan_refuse('the top-up''s cash is not its own');
    END IF;
    IF v_row->>'kind' = 'person'
       AND (v_row->>'doc_id' IS DISTINCT FROM p_operation_id || '_' || v_kind || '_credit'
            OR v_row->>'key' IS DISTINCT FROM v_row->>'doc_id'
            OR nullif(trim(coalesce(v_row->>'person_name', '')), '') IS NULL) THEN
      PERFORM private.v2_plan_refuse('the top-up''s person row is not its own');
    END IF;
  END LOOP;
  SELECT coalesce(jsonb_agg(CASE WHEN r->>'kind' = 'wallet' THEN private.v2_plan_row_with_use(r, v_amount)
                                 ELSE r END ORDER BY n), '[]'::jsonb)
    INTO v_rows FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS x(r, n);
  v_rows := private.v2_plan_rows_with(v_rows, 'person', jsonb_build_object(
              'amount', v_amount, 'debt_type', 'له', 'invoice_id', NULL,
              'transaction_type', CASE v_kind WHEN 'machine' THEN 'شحن ماكينة أجل' ELSE 'شحن محفظة أجل' END));
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

-- Cash into or out of the drawer ("cash.adjust": one drawer row), or between the
-- drawer and a treasury account ("cash.transfer": one account row, carrying no
-- movement of its own, balancing the drawer rows).
CREATE OR REPLACE FUNCTION public.v2_book_cash_move(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  s record;
  v_rows jsonb;
  v_accounts integer;
  v_drawers integer;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT private.v2_first_booking(p_shop_id, p_operation_id, p_device_id, 'v2_book_cash_move') THEN
    RETURN 0;
  END IF;
  v_rows := private.v2_plan_rows_allowed('v2_book_cash_move', p_shop_id, p_plan->'rows');
  SELECT count(*) FILTER (WHERE r->>'kind' = 'account'), count(*) FILTER (WHERE r->>'kind' = 'drawer')
    INTO v_accounts, v_drawers FROM jsonb_array_elements(v_rows) AS x(r);
  PERFORM public.v2_require_action(
    p_shop_id, CASE WHEN v_accounts > 0 OR coalesce(p_plan->>'transfer_id', '') <> '' THEN 'cash.transfer'
                    ELSE 'cash.adjust' END);
  SELECT * INTO s FROM private.v2_plan_sums(v_rows);
  IF v_accounts > 1 OR (v_accounts = 1 AND abs(s.cash) > 0.01)
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'account' AND r ? 'doc_id') THEN
    PERFORM private.v2_plan_refuse('a transfer moves the same cash out of one side and into the other');
  END IF;
  IF v_accounts = 0 AND v_drawers <> 1 THEN
    PERFORM private.v2_plan_refuse('a cash move is one drawer row');
  END IF;
  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

-- Stock moves and repair steps check their rows against their movement or job as
-- before (their bodies move behind the public procedures); the rows come through
-- the same table of kinds first, and a stock move is booked by its first call only
-- (a repair step's body marks its own).
ALTER FUNCTION public.v2_book_warehouse_move(text, text, text, jsonb, jsonb) SET SCHEMA private;
ALTER FUNCTION public.v2_book_repair(text, text, text, jsonb, jsonb) SET SCHEMA private;

CREATE FUNCTION public.v2_book_warehouse_move(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT private.v2_first_booking(p_shop_id, p_operation_id, p_device_id, 'v2_book_warehouse_move') THEN
    RETURN 0;
  END IF;
  RETURN private.v2_book_warehouse_move(
    p_shop_id, p_operation_id, p_device_id, p_context,
    jsonb_set(coalesce(p_plan, '{}'::jsonb), '{rows}',
              private.v2_plan_rows_allowed('v2_book_warehouse_move', p_shop_id, p_plan->'rows')));
END
$$;

CREATE FUNCTION public.v2_book_repair(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  RETURN private.v2_book_repair(
    p_shop_id, p_operation_id, p_device_id, p_context,
    jsonb_set(coalesce(p_plan, '{}'::jsonb), '{rows}',
              private.v2_plan_rows_allowed('v2_book_repair', p_shop_id, p_plan->'rows')));
END
$$;

-- A device's row is written by the member whose device it is, or by those who
-- manage the team; whether it takes shared sign-ins is the server's to say
-- (v2_refresh_shared_device_modes), never a client's.
ALTER TABLE public.v2_devices ADD COLUMN IF NOT EXISTS registered_by text;

-- It runs as the writer (not as its owner), so it knows a client's write.
CREATE OR REPLACE FUNCTION public.v2_devices_client_write()
RETURNS trigger LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') THEN
    IF TG_OP = 'INSERT' THEN
      NEW.shared_login_enabled := false;
      NEW.registered_by := auth.uid()::text;
    ELSE
      NEW.shared_login_enabled := OLD.shared_login_enabled;
      NEW.registered_by := coalesce(OLD.registered_by, auth.uid()::text);
    END IF;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_devices_client_write ON public.v2_devices;
CREATE TRIGGER v2_devices_client_write BEFORE INSERT OR UPDATE ON public.v2_devices
  FOR EACH ROW EXECUTE FUNCTION public.v2_devices_client_write();

DROP POLICY IF EXISTS v2_devices_edit_right ON public.v2_devices;
CREATE POLICY v2_devices_edit_right ON public.v2_devices AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (registered_by IS NULL OR registered_by = auth.uid()::text OR public.v2_user_manages_team(shop_id))
  WITH CHECK (registered_by = auth.uid()::text OR public.v2_user_manages_team(shop_id));

-- An operation's movement context is registered by whom the operation is: a caller
-- naming an operation that another member's rows or context already carry changes
-- nothing (those who manage the team may). It is not refused: a till whose staff
-- changed uploads what an earlier member queued, and the upload must go on.
CREATE OR REPLACE FUNCTION public.v2_register_movement_context(
  p_shop_id text, p_operation_id text, p_device_id text DEFAULT NULL,
  p_happened_at timestamptz DEFAULT NULL, p_action text DEFAULT NULL,
  p_offset_minutes integer DEFAULT NULL, p_details jsonb DEFAULT '{}'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT public.v2_user_manages_team(p_shop_id)
     AND (EXISTS (SELECT 1 FROM v2_movement_journal
                   WHERE shop_id = p_shop_id AND operation_id = p_operation_id
                     AND actor_user_id IS DISTINCT FROM auth.uid()::text)
          OR EXISTS (SELECT 1 FROM v2_movement_operation_context
                      WHERE shop_id = p_shop_id AND operation_id = p_operation_id
                        AND created_by IS DISTINCT FROM auth.uid()::text)) THEN
    RETURN;
  END IF;
  PERFORM private.v2_register_movement_context(
    p_shop_id, p_operation_id, p_device_id,
    jsonb_build_object('happened_at', p_happened_at, 'action', p_action, 'offset_minutes', p_offset_minutes,
                       'details', p_details));
END
$$;

-- The caller's identity in a shop: the owner refreshes the shop's owner details and
-- its own member row; a member's name and phone are the team's to set, and its
-- e-mail only follows the account it signed in with.
CREATE OR REPLACE FUNCTION public.v2_refresh_current_shop_identity(
  p_shop_id text, p_owner_email text DEFAULT NULL, p_owner_name text DEFAULT NULL,
  p_owner_phone text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uid text := auth.uid()::text;
  v_owner boolean;
  v_email text := nullif(trim(p_owner_email), '');
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  v_owner := public.v2_user_owns_shop(p_shop_id);
  IF NOT v_owner AND lower(coalesce(v_email, '')) IS DISTINCT FROM lower(trim(coalesce(auth.jwt() ->> 'email', ''))) THEN
    v_email := NULL;
  END IF;
  UPDATE v2_shops SET
    owner_email = coalesce(v_email, owner_email),
    owner_name = coalesce(nullif(trim(p_owner_name), ''), owner_name),
    owner_phone = coalesce(nullif(trim(p_owner_phone), ''), owner_phone),
    updated_at = now()
   WHERE id = p_shop_id AND v_owner;
  UPDATE v2_shop_members SET
    email = coalesce(v_email, email),
    display_name = CASE WHEN v_owner THEN coalesce(nullif(trim(p_owner_name), ''), display_name) ELSE display_name END,
    phone = CASE WHEN v_owner THEN coalesce(nullif(trim(p_owner_phone), ''), phone) ELSE phone END,
    updated_at = now()
   WHERE shop_id = p_shop_id AND user_id = uid;
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_first_booking(text, text, text, text),
  private.v2_plan_rows_allowed(text, text, jsonb),
  private.v2_plan_use_day(jsonb),
  private.v2_plan_row_with_use(jsonb, double precision),
  private.v2_plan_account_linked(text, text, text, text, text[]),
  private.v2_plan_row_cash(jsonb),
  private.v2_plan_rows_with(jsonb, text, jsonb),
  private.v2_check_sale_cash(text, text, text, double precision, jsonb),
  private.v2_book_warehouse_move(text, text, text, jsonb, jsonb),
  private.v2_book_repair(text, text, text, jsonb, jsonb),
  public.v2_devices_client_write() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_book_warehouse_move(text, text, text, jsonb, jsonb),
  public.v2_book_repair(text, text, text, jsonb, jsonb) TO authenticated;
