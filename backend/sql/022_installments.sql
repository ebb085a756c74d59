-- Installment plans live only on the server: membership reaches the rows, and each
-- change needs its own right. Collecting a payment goes through one locked
-- procedure, so two payments on one plan never overwrite each other; every other
-- update of a plan bumps sync_version, which editors compare before they write.

DROP POLICY IF EXISTS v2_installments_create_right ON public.v2_installments;
DROP POLICY IF EXISTS v2_installments_edit_right ON public.v2_installments;
DROP POLICY IF EXISTS v2_installments_delete_right ON public.v2_installments;
CREATE POLICY v2_installments_create_right ON public.v2_installments AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['installment.create']))));
CREATE POLICY v2_installments_edit_right ON public.v2_installments AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['installment.update']))))
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['installment.update']))));
CREATE POLICY v2_installments_delete_right ON public.v2_installments AS RESTRICTIVE FOR DELETE TO authenticated
  USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['installment.delete']))));

CREATE OR REPLACE FUNCTION public.v2_bump_installment_version()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.sync_version := OLD.sync_version + 1;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_bump_installment_version ON public.v2_installments;
CREATE TRIGGER v2_bump_installment_version BEFORE UPDATE ON public.v2_installments
  FOR EACH ROW EXECUTE FUNCTION public.v2_bump_installment_version();

-- Adds a collected amount to payment p_number of a plan. A payment whose remaining
-- amount is below 0.005 counts as paid (an unrounded monthly amount such as
-- 333.333... closes when 333.33 is paid); the client reads payments by the same rule.
CREATE OR REPLACE FUNCTION public.v2_record_installment_payment(
  p_shop_id text, p_installment_id text, p_number integer, p_amount double precision, p_paid_at text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  settled_below constant double precision := 0.005;
  rounded double precision;
  stored jsonb;
  item jsonb;
  updated jsonb := '[]'::jsonb;
  found_payment boolean := false;
  all_paid boolean := true;
  counted integer := 0;
  amount double precision;
  paid double precision;
  is_paid boolean;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'installment.collect');
  IF p_amount IS NULL OR p_amount = 'NaN'::double precision OR p_amount IN ('Infinity', '-Infinity') THEN
    RAISE EXCEPTION 'Payment amount must be greater than zero' USING ERRCODE = '22023';
  END IF;
  rounded := round(p_amount::numeric, 2)::double precision;
  IF rounded <= 0 THEN
    RAISE EXCEPTION 'Payment amount must be greater than zero' USING ERRCODE = '22023';
  END IF;
  SELECT i.payments INTO stored FROM public.v2_installments i
   WHERE i.shop_id = p_shop_id AND i.id = p_installment_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Installment not found' USING ERRCODE = 'P0002';
  END IF;
  IF jsonb_typeof(stored) IS DISTINCT FROM 'array' THEN
    stored := '[]'::jsonb;
  END IF;
  FOR item IN SELECT value FROM jsonb_array_elements(stored) LOOP
    IF jsonb_typeof(item) = 'object' THEN
      amount := CASE WHEN jsonb_typeof(item->'amount') = 'number' THEN (item->>'amount')::double precision ELSE 0 END;
      paid := CASE WHEN jsonb_typeof(item->'paid_amount') = 'number' THEN (item->>'paid_amount')::double precision ELSE 0 END;
      is_paid := coalesce(item->'is_paid' = 'true'::jsonb, false);
      IF jsonb_typeof(item->'number') = 'number' AND (item->>'number')::numeric = p_number THEN
        found_payment := true;
        IF rounded - greatest(amount - paid, 0) > 0.0001 THEN
          RAISE EXCEPTION 'Payment amount is greater than the remaining installment' USING ERRCODE = '22023';
        END IF;
        paid := least(greatest(paid + rounded, 0), greatest(amount, 0));
        is_paid := amount - paid < settled_below;
        item := item || jsonb_build_object(
          'paid_amount', paid,
          'is_paid', is_paid,
          'paid_at', CASE WHEN is_paid THEN to_jsonb(p_paid_at) ELSE coalesce(item->'paid_at', 'null'::jsonb) END,
          'payment_history', (CASE WHEN jsonb_typeof(item->'payment_history') = 'array'
                                   THEN item->'payment_history' ELSE '[]'::jsonb END)
                             || jsonb_build_array(jsonb_build_object('amount', rounded, 'paid_at', p_paid_at)));
      END IF;
      counted := counted + 1;
      all_paid := all_paid AND (is_paid OR amount - paid < settled_below);
    END IF;
    updated := updated || jsonb_build_array(item);
  END LOOP;
  IF NOT found_payment THEN
    RAISE EXCEPTION 'Payment not found' USING ERRCODE = 'P0002';
  END IF;
  UPDATE public.v2_installments
     SET payments = updated, is_completed = counted > 0 AND all_paid, updated_at = now()
   WHERE shop_id = p_shop_id AND id = p_installment_id;
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_record_installment_payment(text, text, integer, double precision, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_record_installment_payment(text, text, integer, double precision, text) TO authenticated;
