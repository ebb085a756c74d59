-- Returns are booked as every other plan: one call stores the return invoice with
-- its lines (within what the original has left, as before), checks its rows
-- against that invoice and its original, and books each row once through the
-- helper, with what was booked kept in the one table of bookings. The three calls
-- a return took before, and their own table of what was given back, give way.

-- What the given-back effects booked in their own table, under the keys the plans use.
INSERT INTO private.v2_plan_rows_booked (shop_id, operation_id, row_key, kind, entity_id, delta, booked_at)
SELECT shop_id, operation_id, 'line:' || line_index, CASE kind WHEN 'product' THEN 'stock' ELSE kind END, entity_id,
       delta, applied_at
  FROM public.upload_sale_effects_applied
ON CONFLICT DO NOTHING;

-- Stock given back by the procedures of 008 is booked in the one table too.
CREATE OR REPLACE FUNCTION private.v2_apply_stock_delta_once(
  p_shop_id text, p_operation_id text, p_line integer, p_product_id text, p_delta double precision,
  p_device_id text, p_floor_zero boolean DEFAULT false)
RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
           jsonb_build_object('key', 'line:' || p_line, 'kind', 'stock', 'entity_id', p_product_id, 'delta', p_delta)
           || CASE WHEN p_floor_zero THEN '{"floor": 0}'::jsonb ELSE '{}'::jsonb END);
$$;

ALTER FUNCTION public.v2_store_return_once(text, text, text, text, jsonb, jsonb) SET SCHEMA private;
DROP FUNCTION public.v2_apply_return_effects_once(text, text, text, text, text, jsonb);
DROP FUNCTION public.v2_settle_return_cash_once(text, text, text, text, timestamptz, jsonb, jsonb, jsonb);
DROP TABLE public.upload_sale_effects_applied;

-- The rows of a stored return line i ("line:<i>") give back what the line takes
-- back: a product its pieces (into stock on a sale return, out on a purchase
-- return, never below 0 there), a machine its balance, a wallet what the line moved
-- (with the use, on the day the original was sold); a machine or wallet the one the
-- original line moved.
CREATE OR REPLACE FUNCTION private.v2_check_return_line_rows(
  p_shop_id text, p_return v2_invoices, p_rows jsonb)
RETURNS jsonb LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row jsonb;
  v_out jsonb := '[]'::jsonb;
  v_line v2_invoice_items;
  v_original v2_invoice_items;
  v_delta double precision;
  v_booked text;
  v_sign double precision := CASE p_return.invoice_type WHEN 'RETURN_PURCHASE' THEN -1 ELSE 1 END;
BEGIN
  FOR v_row IN SELECT value FROM jsonb_array_elements(p_rows) LOOP
    IF v_row->>'kind' NOT IN ('stock', 'machine', 'wallet') THEN
      v_out := v_out || jsonb_build_array(v_row);
      CONTINUE;
    END IF;
    v_line := NULL;
    SELECT * INTO v_line FROM v2_invoice_items
     WHERE invoice_id = p_return.id AND id = p_return.id || '_' || (v_row->>'line');
    IF v_line.id IS NULL OR v_row->>'key' IS DISTINCT FROM 'line:' || (v_row->>'line')
       OR p_return.invoice_type = 'RETURN_EXPENSE' THEN
      PERFORM private.v2_plan_refuse('a balance row names no stored line');
    END IF;
    v_delta := coalesce((v_row->>'delta')::double precision, 0);
    IF NOT (CASE v_row->>'kind'
             WHEN 'stock' THEN (v_line.product_id IS NULL OR v_line.product_id = v_row->>'entity_id')
                               AND coalesce(v_line.category_name, '') NOT IN ('مرتجع هالك', 'pos', 'wallets')
                               AND v_line.quantity > 0 AND abs(v_delta - v_sign * v_line.quantity) <= 0.0001
             WHEN 'machine' THEN v_line.category_name = 'pos' AND v_sign > 0
                                 AND abs(v_delta - v_line.quantity) <= 0.0001 AND v_delta > 0
             ELSE v_line.category_name = 'wallets' AND v_sign > 0 AND v_delta > 0
                  AND (abs(v_delta - abs(v_line.quantity)) <= 0.01
                       OR abs(v_delta - v_line.price_buy * v_line.quantity) <= 0.01)
           END) THEN
      PERFORM private.v2_plan_refuse('a balance change its line does not give back');
    END IF;
    IF v_row->>'kind' IN ('machine', 'wallet') THEN
      -- The machine or wallet the original line moved, where its booking names one
      -- (returns queued before their lines named the original's are matched by kind).
      SELECT * INTO v_original FROM v2_invoice_items WHERE id = v_line.original_item_id;
      SELECT b.entity_id INTO v_booked FROM private.v2_plan_rows_booked b
       WHERE b.shop_id = p_shop_id AND b.operation_id = v_original.operation_id AND b.kind = v_row->>'kind'
         AND b.row_key = 'line:' || substr(v_original.id, length(v_original.invoice_id) + 2);
      IF v_booked IS DISTINCT FROM v_row->>'entity_id' AND v_booked IS NOT NULL THEN
        PERFORM private.v2_plan_refuse('a balance given back to what its original did not move');
      END IF;
    END IF;
    IF v_row->>'kind' = 'wallet' THEN
      v_row := private.v2_plan_row_with_use(v_row, CASE WHEN v_row ? 'day' THEN -v_delta ELSE 0 END);
    ELSIF v_row->>'kind' = 'stock' AND v_sign < 0 THEN
      v_row := v_row || '{"floor": 0}'::jsonb;
    END IF;
    v_out := v_out || jsonb_build_array(v_row);
  END LOOP;
  RETURN v_out;
END
$$;

-- A sale, purchase or expense return. p_plan: {"original_invoice_id", "invoice"
-- (the return's header, its document id as "id"), "items", "rows"}. The return is
-- stored once, within what its original has left, each line at most at its
-- original line's price; its rows are what its stored lines give back, its cash
-- ("<id>_cash_refund" on the drawer, or a purchase line's "<id>_purchase_return_<i>"
-- on the account its category is linked to) the refund of its paid amount, all one
-- way, and its person row the refund left on the customer's or supplier's account.
-- The first call books it; a replay answers as applied and books nothing.
CREATE OR REPLACE FUNCTION public.v2_book_return(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_header jsonb := coalesce(p_plan->'invoice', '{}'::jsonb);
  v_type text := coalesce(v_header->>'invoice_type', '');
  v_doc text := nullif(trim(coalesce(v_header->>'id', '')), '');
  v_original_id text := nullif(trim(coalesce(p_plan->>'original_invoice_id', '')), '');
  v_rows jsonb;
  v_return_id text;
  ret v2_invoices;
  orig v2_invoices;
  v_row jsonb;
  v_worth double precision;
  v_direction double precision;
  v_cash double precision := 0;
  v_person_doc text;
  v_person_name text;
  v_line v2_invoice_items;
BEGIN
  IF v_type NOT IN ('RETURN_SALE', 'RETURN_PURCHASE', 'RETURN_EXPENSE') OR v_doc IS NULL THEN
    RAISE EXCEPTION 'a return invoice with its id is required' USING ERRCODE = '22023';
  END IF;
  PERFORM public.v2_require_action(p_shop_id, CASE v_type WHEN 'RETURN_PURCHASE' THEN 'purchase.return'
                                                          WHEN 'RETURN_EXPENSE' THEN 'expense.return'
                                                          ELSE 'sale.return' END);
  IF NOT private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_book_return') THEN
    RETURN 0;
  END IF;
  v_rows := private.v2_plan_rows_allowed('v2_book_return', p_shop_id, p_plan->'rows');
  SELECT * INTO orig FROM v2_invoices
   WHERE shop_id = p_shop_id AND (id = v_original_id OR firebase_doc_id = v_original_id)
   ORDER BY id = v_original_id DESC LIMIT 1;
  IF orig.id IS NULL THEN
    -- Its original's upload waits for a retry: the return books with it.
    RAISE EXCEPTION 'invoice % is not on the server yet', v_original_id USING ERRCODE = 'P0002';
  END IF;
  IF orig.invoice_type IS DISTINCT FROM (CASE v_type WHEN 'RETURN_PURCHASE' THEN 'PURCHASE'
                                                     WHEN 'RETURN_EXPENSE' THEN 'EXPENSE' ELSE 'SALE' END) THEN
    PERFORM private.v2_plan_refuse('the return is not of its original''s kind');
  END IF;
  IF EXISTS (SELECT 1 FROM v2_invoices i WHERE i.shop_id = p_shop_id AND i.firebase_doc_id = v_doc
                AND i.operation_id IS DISTINCT FROM p_operation_id
                AND NOT EXISTS (SELECT 1 FROM v2_invoice_items l WHERE l.invoice_id = i.id
                                   AND l.operation_id = p_operation_id)) THEN
    PERFORM private.v2_plan_refuse('the invoice was booked by another operation');
  END IF;
  v_return_id := private.v2_store_return_once(p_shop_id, p_operation_id, p_device_id, orig.id, v_header,
                                              p_plan->'items');
  SELECT * INTO ret FROM v2_invoices WHERE id = v_return_id;

  -- Each line takes back what its original line sold, at most at that line's price.
  FOR v_line IN SELECT * FROM v2_invoice_items WHERE invoice_id = ret.id LOOP
    IF ret.invoice_type <> 'RETURN_EXPENSE' AND NOT EXISTS (
         SELECT 1 FROM v2_invoice_items o
          WHERE o.invoice_id = orig.id
            AND (o.id = v_line.original_item_id OR v_line.original_item_id IS NULL)
            AND (v_line.product_id IS NULL OR o.product_id IS NULL OR o.product_id = v_line.product_id)
            AND CASE ret.invoice_type
                  WHEN 'RETURN_PURCHASE' THEN abs(v_line.price_buy) <= abs(o.price_buy) + 0.01
                  ELSE abs(v_line.price_sell) <= abs(o.price_sell) + 0.01 END) THEN
      PERFORM private.v2_plan_refuse('a line its original does not hold at that price');
    END IF;
  END LOOP;
  -- The return is worth its lines (an expense's at most its original) and is
  -- refunded in cash or on the person's account.
  SELECT coalesce(sum(greatest(abs(subtotal), abs(quantity * CASE ret.invoice_type WHEN 'RETURN_PURCHASE'
                                                                   THEN price_buy ELSE price_sell END))), 0)
    INTO v_worth FROM v2_invoice_items WHERE invoice_id = ret.id;
  IF ret.invoice_type = 'RETURN_EXPENSE' THEN
    v_worth := least(v_worth, abs(orig.total_amount));
  END IF;
  IF ret.total_amount < -0.01 OR ret.total_amount > v_worth + 0.01
     OR NOT ((abs(ret.paid_amount - ret.total_amount) <= 0.01 AND abs(ret.debt_amount) <= 0.01)
             OR (abs(ret.paid_amount) <= 0.01 AND abs(ret.debt_amount - ret.total_amount) <= 0.01
                 AND ret.invoice_type <> 'RETURN_EXPENSE')) THEN
    PERFORM private.v2_plan_refuse('the refund is not what the return is worth');
  END IF;

  v_rows := private.v2_check_return_line_rows(p_shop_id, ret, v_rows);

  -- The refund: cash out of the drawer for a sale, into the drawer or the linked
  -- accounts for a purchase or an expense.
  v_direction := CASE ret.invoice_type WHEN 'RETURN_SALE' THEN -1 ELSE 1 END;
  FOR v_row IN SELECT value FROM jsonb_array_elements(v_rows) LOOP
    CONTINUE WHEN v_row->>'kind' NOT IN ('drawer', 'account');
    IF v_row->>'key' IS DISTINCT FROM v_row->>'doc_id' OR private.v2_plan_row_cash(v_row) * v_direction < -0.01 THEN
      PERFORM private.v2_plan_refuse('a refund row not named after its return');
    END IF;
    IF v_row->>'kind' = 'drawer' AND v_row->>'doc_id' IS DISTINCT FROM ret.firebase_doc_id || '_cash_refund' THEN
      PERFORM private.v2_plan_refuse('a refund row not named after its return');
    END IF;
    IF v_row->>'kind' = 'account' THEN
      v_line := NULL;
      SELECT * INTO v_line FROM v2_invoice_items
       WHERE invoice_id = ret.id
         AND ret.invoice_type = 'RETURN_PURCHASE'
         AND v_row->>'doc_id' = ret.firebase_doc_id || '_purchase_return_' || substr(id, length(ret.id) + 2);
      IF v_line.id IS NULL
         OR abs(private.v2_plan_row_cash(v_row) - v_line.quantity * v_line.price_buy) > 0.01
         OR NOT private.v2_plan_account_linked(p_shop_id, v_row->>'entity_id', 'category', NULL,
                                               ARRAY[coalesce(v_line.category_name, '')]) THEN
        PERFORM private.v2_plan_refuse('a line''s refund on an account its category is not linked to');
      END IF;
    END IF;
    v_cash := v_cash + private.v2_plan_row_cash(v_row);
  END LOOP;
  IF abs(v_cash - v_direction * ret.paid_amount) > 0.01 THEN
    PERFORM private.v2_plan_refuse('the refund rows are not the paid amount');
  END IF;

  -- The refund left on the customer's (له) or the supplier's (عليه) account, as derived here.
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r) WHERE x.r->>'kind' = 'person') THEN
    v_person_doc := ret.firebase_doc_id || CASE ret.invoice_type WHEN 'RETURN_PURCHASE' THEN '_supplier_refund'
                                                                 ELSE '_customer_refund' END;
    v_person_name := nullif(trim(coalesce(CASE ret.invoice_type WHEN 'RETURN_PURCHASE' THEN ret.supplier_name
                                                                 ELSE ret.customer_name END, '')), '');
    IF ret.invoice_type = 'RETURN_EXPENSE' OR abs(ret.debt_amount) <= 0.01 OR v_person_name IS NULL
       OR (SELECT count(*) FROM jsonb_array_elements(v_rows) AS x(r) WHERE x.r->>'kind' = 'person') > 1
       OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
                   WHERE x.r->>'kind' = 'person' AND (x.r->>'doc_id' IS DISTINCT FROM v_person_doc
                                                      OR x.r->>'key' IS DISTINCT FROM v_person_doc)) THEN
      PERFORM private.v2_plan_refuse('the person row is not what the return leaves');
    END IF;
    v_rows := private.v2_plan_rows_with(v_rows, 'person', jsonb_build_object(
                'transaction_type', CASE ret.invoice_type WHEN 'RETURN_PURCHASE' THEN 'مرتجع مشتريات'
                                                          ELSE 'مرتجع مبيعات' END,
                'debt_type', CASE ret.invoice_type WHEN 'RETURN_PURCHASE' THEN 'عليه' ELSE 'له' END,
                'amount', ret.debt_amount, 'person_name', v_person_name,
                'phone', CASE WHEN ret.invoice_type = 'RETURN_SALE'
                              THEN nullif(trim(coalesce(ret.customer_phone, '')), '') END,
                'invoice_id', NULL));
  END IF;

  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_store_return_once(text, text, text, text, jsonb, jsonb),
  private.v2_check_return_line_rows(text, v2_invoices, jsonb),
  public.v2_book_return(text, text, text, jsonb, jsonb) FROM PUBLIC, authenticated;
GRANT EXECUTE ON FUNCTION public.v2_book_return(text, text, text, jsonb, jsonb) TO authenticated;
