-- A return gives a wallet line's use back on the day it was taken.
--
-- The stock and balances a return gives back, once per operation and line, as
-- in 008. A wallet effect may carry the use it gives back (usage, negative) and
-- the day the original was sold (day, YYYY-MM-DD), as the device booked them:
-- the day's usage comes down while the wallet still counts that day, the
-- month's while it counts that month, never below 0, and neither day nor month
-- moves (the rule of money/wallet_usage on the device). Effects without them,
-- from returns queued before, move the balance alone.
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
  END LOOP;
  UPDATE v2_invoices SET has_return = true, operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_original_invoice_id OR firebase_doc_id = p_original_invoice_id)
     AND NOT has_return;
  RETURN v_applied;
END
$$;
