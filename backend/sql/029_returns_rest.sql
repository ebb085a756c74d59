-- Returns: a wallet line gives its use back on the day it was taken and is one
-- transfer to take back; a refund the device booked on a linked account is
-- booked on that account.
--
-- The stock and balances a return gives back, once per operation and line, as
-- in 008. A wallet effect may carry the use it gives back (usage, negative) and
-- the day the original was sold (day, YYYY-MM-DD), as the device booked them:
-- the day's usage comes down while the wallet still counts that day, the
-- month's while it counts that month, never below 0, and neither day nor month
-- moves (the rule of money/wallet_usage on the device). Effects without them,
-- from returns queued before, move the balance alone. A machine or wallet the
-- server does not hold yet fails the call (P0002), so the retry gives it back.
CREATE OR REPLACE FUNCTION public.v2_apply_return_effects_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_return_type text, p_original_invoice_id text,
  p_effects jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  e jsonb;
  v_kind text;
  v_back double precision;
  v_day text;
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
    v_back := greatest(-coalesce((e->>'usage')::double precision, 0), 0);
    v_day := e->>'day';
    IF v_back > 0.0001 AND coalesce(v_day, '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
      RAISE EXCEPTION 'a wallet use given back needs its day' USING ERRCODE = '22023';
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
      UPDATE v2_wallets SET current_balance = current_balance + (e->>'delta')::double precision,
             daily_usage = CASE WHEN v_back > 0.0001 AND last_update_day = v_day
                                THEN greatest(daily_usage - v_back, 0) ELSE daily_usage END,
             monthly_usage = CASE WHEN v_back > 0.0001 AND last_update_month = left(v_day, 7)
                                  THEN greatest(monthly_usage - v_back, 0) ELSE monthly_usage END,
             updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND (id = e->>'entity_id' OR firebase_doc_id = e->>'entity_id');
    END IF;
    -- Not on the server yet (its own upload waits for a retry): nothing is booked, so the retry gives it back.
    IF NOT FOUND THEN
      RAISE EXCEPTION '% % not found', v_kind, e->>'entity_id' USING ERRCODE = 'P0002';
    END IF;
  END LOOP;
  UPDATE v2_invoices SET has_return = true, operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_original_invoice_id OR firebase_doc_id = p_original_invoice_id)
     AND NOT has_return;
  RETURN v_applied;
END
$$;

-- Stores a return invoice with its lines once, as in 026: a replay finds it by
-- its document id and answers its id; the original is locked first, so returns
-- of one invoice from several tills are checked one after the other against
-- what is stored: a line may not take back more than its original line has
-- left, and an expense is returned once. A wallet line, sold or returned,
-- stores the money it moved as its quantity and counts as one transfer, as on
-- the device.
CREATE OR REPLACE FUNCTION public.v2_store_return_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_original_invoice_id text, p_invoice jsonb, p_items jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := coalesce(p_invoice->>'invoice_type', '');
  v_doc text := nullif(trim(coalesce(p_invoice->>'id', '')), '');
  v_at timestamptz := coalesce((p_invoice->>'happened_at')::timestamptz, now());
  v_original v2_invoices;
  v_id text;
  v_line record;
BEGIN
  IF v_type NOT IN ('RETURN_SALE', 'RETURN_PURCHASE', 'RETURN_EXPENSE') OR v_doc IS NULL THEN
    RAISE EXCEPTION 'a return invoice with its id is required' USING ERRCODE = '22023';
  END IF;
  PERFORM public.v2_require_action(p_shop_id, CASE v_type WHEN 'RETURN_PURCHASE' THEN 'purchase.return'
                                                          WHEN 'RETURN_EXPENSE' THEN 'expense.return'
                                                          ELSE 'sale.return' END);
  SELECT * INTO v_original FROM v2_invoices
   WHERE shop_id = p_shop_id AND (id = p_original_invoice_id OR firebase_doc_id = p_original_invoice_id)
   ORDER BY id = p_original_invoice_id DESC LIMIT 1 FOR UPDATE;

  SELECT id INTO v_id FROM v2_invoices WHERE shop_id = p_shop_id AND firebase_doc_id = v_doc;
  IF v_id IS NOT NULL THEN
    IF NOT EXISTS (SELECT 1 FROM v2_invoice_items WHERE shop_id = p_shop_id AND invoice_id = v_id) THEN
      PERFORM private.v2_insert_return_lines(p_shop_id, v_id, p_items, p_operation_id, p_device_id);
    END IF;
    RETURN v_id;
  END IF;

  IF v_type = 'RETURN_EXPENSE' AND v_original.has_return THEN
    RAISE EXCEPTION 'تم عمل مرتجع لهذا المصروف' USING ERRCODE = 'RT409';
  END IF;
  IF v_original.id IS NOT NULL AND jsonb_typeof(p_items) = 'array' THEN
    FOR v_line IN
      SELECT a.name, a.asked, CASE WHEN o.category_name = 'wallets' THEN 1 ELSE o.quantity END AS quantity,
             coalesce((SELECT sum(CASE WHEN r.category_name = 'wallets' THEN 1 ELSE r.quantity END)
                         FROM v2_invoice_items r
                         JOIN v2_invoices ri ON ri.shop_id = r.shop_id AND ri.id = r.invoice_id
                        WHERE r.shop_id = p_shop_id AND r.original_item_id = a.item_id AND NOT r.is_deleted
                          AND NOT ri.is_deleted AND ri.invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE')), 0)
               AS returned
        FROM (SELECT e->>'original_item_id' AS item_id,
                     sum(CASE WHEN e->>'category_name' = 'wallets' THEN 1
                              ELSE coalesce((e->>'quantity')::double precision, 0) END) AS asked,
                     min(coalesce(e->>'product_name', '')) AS name
                FROM jsonb_array_elements(p_items) e
               WHERE coalesce(e->>'original_item_id', '') <> ''
               GROUP BY 1) a
        JOIN v2_invoice_items o ON o.shop_id = p_shop_id AND o.invoice_id = v_original.id AND o.id = a.item_id
    LOOP
      IF v_line.asked > greatest(v_line.quantity - v_line.returned, 0) + 0.0001 THEN
        RAISE EXCEPTION 'كمية المرتجع من "%" أكبر من الكمية المتبقية (%)', v_line.name,
          private.v2_compact_number(greatest(v_line.quantity - v_line.returned, 0)) USING ERRCODE = 'RT409';
      END IF;
    END LOOP;
  END IF;

  v_id := CASE WHEN EXISTS (SELECT 1 FROM v2_invoices WHERE id = v_doc) THEN gen_random_uuid()::text ELSE v_doc END;
  INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, customer_name, customer_phone,
                           supplier_name, total_amount, paid_amount, debt_amount, payment_method, note, created_at,
                           happened_at, operation_id, device_id)
  VALUES (v_id, p_shop_id, v_doc, p_invoice->>'invoice_number', v_type, p_invoice->>'customer_name',
          p_invoice->>'customer_phone', p_invoice->>'supplier_name',
          coalesce((p_invoice->>'total_amount')::double precision, 0),
          coalesce((p_invoice->>'paid_amount')::double precision, 0),
          coalesce((p_invoice->>'debt_amount')::double precision, 0), p_invoice->>'payment_method',
          p_invoice->>'note', v_at, v_at, p_operation_id, p_device_id);
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_items) = 'array' THEN p_items
                                                     ELSE '[]'::jsonb END) e
              WHERE e->>'category_name' = 'مرتجع هالك') THEN
    PERFORM private.v2_ensure_damaged_category(p_shop_id, p_operation_id, p_device_id);
  END IF;
  PERFORM private.v2_insert_return_lines(p_shop_id, v_id, p_items, p_operation_id, p_device_id);
  IF v_original.id IS NOT NULL THEN
    UPDATE v2_invoices SET has_return = true, operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_original.id AND NOT has_return;
  END IF;
  RETURN v_id;
END
$$;

-- A return's refund, once per document id, as in 008, where the device booked
-- it: a move the device booked on a linked account (routed, with the account
-- and the movement's note) is that account's movement, booked once; a move it
-- did not joins the drawer row. Moves that do not say (returns queued by a
-- client before) are routed here by their category, as before.
CREATE OR REPLACE FUNCTION public.v2_settle_return_cash_once(
  p_shop_id text, p_operation_id text, p_device_id text, p_return_type text, p_happened_at timestamptz,
  p_moves jsonb, p_drawer jsonb, p_credit jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  m jsonb;
  v_rest double precision := coalesce((p_drawer->>'amount')::double precision, 0);
  v_person text;
  v_routed boolean;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM public.v2_require_action(p_shop_id, CASE p_return_type WHEN 'RETURN_PURCHASE' THEN 'purchase.return'
                                                                 WHEN 'RETURN_EXPENSE' THEN 'expense.return'
                                                                 ELSE 'sale.return' END);
  FOR m IN SELECT value FROM jsonb_array_elements(coalesce(p_moves, '[]'::jsonb)) LOOP
    IF NOT m ? 'routed' THEN
      v_routed := private.v2_apply_linked_treasury_move(
        p_shop_id, 'category', NULL, trim(coalesce(m->>'category', '')), (m->>'amount')::double precision,
        m->>'title', m->>'note', p_happened_at, m->>'doc_id', p_operation_id, p_device_id);
    ELSIF (m->>'routed')::boolean THEN
      IF nullif(trim(coalesce(m->>'treasury_id', '')), '') IS NULL THEN
        RAISE EXCEPTION 'a routed move needs its account' USING ERRCODE = '22023';
      END IF;
      PERFORM private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
        jsonb_build_object('key', m->>'doc_id', 'kind', 'account', 'entity_id', m->>'treasury_id',
                           'delta', (m->>'amount')::double precision, 'doc_id', m->>'doc_id', 'title', m->>'title',
                           'note', m->>'note', 'happened_at', p_happened_at));
      v_routed := true;
    ELSE
      v_routed := false;
    END IF;
    IF NOT v_routed THEN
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
