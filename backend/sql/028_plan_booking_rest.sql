-- Operations booked once that were not plans yet: a repair's steps, a debt entry
-- and an installment payment. Each public procedure first books its operation
-- through the plan booking helper (the key "call:<procedure>"): a concurrent replay
-- waits there for the first run and then finds the operation booked, so it answers
-- as applied instead of failing on the rows the first run inserted, and a replay
-- that comes later books nothing again.

-- Books the operation's run of p_call once; false when an earlier run booked it.
CREATE OR REPLACE FUNCTION private.v2_book_operation(
  p_shop_id text, p_operation_id text, p_device_id text, p_call text)
RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
                                  jsonb_build_object('key', 'call:' || p_call, 'kind', 'operation'));
$$;

-- The bodies move behind the public procedures below, which book their operation first.
ALTER FUNCTION public.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb)
  SET SCHEMA private;
ALTER FUNCTION public.v2_deliver_maintenance(text, text, text, text, jsonb, text) SET SCHEMA private;
ALTER FUNCTION public.v2_delete_maintenance(text, text, text, text, jsonb, jsonb) SET SCHEMA private;
ALTER FUNCTION public.v2_change_maintenance_archive(text, text, text, text, text, jsonb) SET SCHEMA private;
ALTER FUNCTION public.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb)
  SET SCHEMA private;
ALTER FUNCTION public.v2_record_installment_payment(text, text, integer, double precision, text) SET SCHEMA private;

CREATE FUNCTION public.v2_upsert_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb,
  p_old_deposit double precision DEFAULT 0, p_actor_user_id text DEFAULT NULL, p_parts_back jsonb DEFAULT '[]'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_upsert_maintenance') THEN
    PERFORM private.v2_upsert_maintenance(p_shop_id, p_doc_id, p_operation_id, p_device_id, p_job, p_old_deposit,
                                          p_actor_user_id, p_parts_back);
  END IF;
END
$$;

CREATE FUNCTION public.v2_deliver_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb,
  p_actor_user_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_deliver_maintenance') THEN
    PERFORM private.v2_deliver_maintenance(p_shop_id, p_doc_id, p_operation_id, p_device_id, p_job, p_actor_user_id);
  END IF;
END
$$;

CREATE FUNCTION public.v2_delete_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb DEFAULT '{}'::jsonb,
  p_parts_back jsonb DEFAULT '[]'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_delete_maintenance') THEN
    PERFORM private.v2_delete_maintenance(p_shop_id, p_doc_id, p_operation_id, p_device_id, p_job, p_parts_back);
  END IF;
END
$$;

-- The archive change answers with its audit row, a replay too: the body runs again
-- once the first run is booked and finds that row.
CREATE FUNCTION public.v2_change_maintenance_archive(
  p_shop_id text, p_doc_id text, p_action text, p_operation_id text, p_device_id text, p_job jsonb)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  PERFORM private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_change_maintenance_archive');
  RETURN private.v2_change_maintenance_archive(p_shop_id, p_doc_id, p_action, p_operation_id, p_device_id, p_job);
END
$$;

-- A debt entry answers with its identity, a replay too (the body stores it once).
CREATE FUNCTION public.v2_create_customer_transaction(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_is_update boolean,
  p_invoice_number text, p_transaction jsonb, p_invoice jsonb, p_treasury jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_operation_id), '') <> '' THEN
    PERFORM private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_create_customer_transaction');
  END IF;
  RETURN private.v2_create_customer_transaction(p_shop_id, p_doc_id, p_operation_id, p_device_id, p_is_update,
                                                p_invoice_number, p_transaction, p_invoice, p_treasury);
END
$$;

-- An installment payment is applied once per operation id; a caller that sends none
-- (a device from before) pays on every call, as it did.
CREATE FUNCTION public.v2_record_installment_payment(
  p_shop_id text, p_installment_id text, p_number integer, p_amount double precision, p_paid_at text,
  p_operation_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_operation_id), '') = ''
     OR private.v2_book_operation(p_shop_id, p_operation_id, NULL, 'v2_record_installment_payment') THEN
    PERFORM private.v2_record_installment_payment(p_shop_id, p_installment_id, p_number, p_amount, p_paid_at);
  END IF;
END
$$;

-- One unit of the product into the job, once per operation: the part is listed and
-- costed only by the run that books its stock. An operation booked before its
-- run was booked as a call holds its stock row ("line:0").
CREATE OR REPLACE FUNCTION public.v2_add_maintenance_part(
  p_shop_id text, p_maintenance_doc_id text, p_product_id text, p_operation_id text, p_device_id text,
  p_actor_user_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  p record;
  j v2_maintenance_jobs;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.add');
  IF NOT private.v2_book_operation(p_shop_id, p_operation_id, p_device_id, 'v2_add_maintenance_part')
     OR EXISTS (SELECT 1 FROM private.v2_plan_rows_booked
                 WHERE shop_id = p_shop_id AND operation_id = p_operation_id AND row_key = 'line:0') THEN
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
  PERFORM private.v2_maintenance_move_stock(p_shop_id, p_operation_id, 0, p.id, -1, p_device_id);
  UPDATE v2_maintenance_jobs SET used_parts = coalesce(used_parts, '[]'::jsonb) || to_jsonb(p.name),
         total_parts_wholesale_price = coalesce(total_parts_wholesale_price, 0) + coalesce(p.price_buy, 0),
         operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
   WHERE id = j.id;
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_book_operation(text, text, text, text),
  private.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb),
  private.v2_deliver_maintenance(text, text, text, text, jsonb, text),
  private.v2_delete_maintenance(text, text, text, text, jsonb, jsonb),
  private.v2_change_maintenance_archive(text, text, text, text, text, jsonb),
  private.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb),
  private.v2_record_installment_payment(text, text, integer, double precision, text),
  public.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb),
  public.v2_deliver_maintenance(text, text, text, text, jsonb, text),
  public.v2_delete_maintenance(text, text, text, text, jsonb, jsonb),
  public.v2_change_maintenance_archive(text, text, text, text, text, jsonb),
  public.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb),
  public.v2_record_installment_payment(text, text, integer, double precision, text, text) FROM PUBLIC, authenticated;
GRANT EXECUTE ON FUNCTION
  public.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb),
  public.v2_deliver_maintenance(text, text, text, text, jsonb, text),
  public.v2_delete_maintenance(text, text, text, text, jsonb, jsonb),
  public.v2_change_maintenance_archive(text, text, text, text, text, jsonb),
  public.v2_create_customer_transaction(text, text, text, text, boolean, text, jsonb, jsonb, jsonb),
  public.v2_record_installment_payment(text, text, integer, double precision, text, text) TO authenticated;

-- Client writes the booking procedures took over ----------------------------------

-- Sales, expenses, purchases and returns reach the server through their procedures:
-- clients write no such invoice (nor its lines) by hand. A cash audit is still
-- written through the table.
CREATE OR REPLACE FUNCTION public.v2_user_may_write_invoice(p_shop_id text, p_invoice_type text,
                                                            p_paid double precision, p_debt double precision)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_invoice_type = 'CASH_AUDIT'
         AND NOT EXISTS (SELECT 1 FROM unnest(public.v2_invoice_actions(p_invoice_type, p_paid, p_debt)) k
                          WHERE NOT public.v2_user_may_perform(p_shop_id, k));
$$;

-- Drawer movements and an account's movements are booked by the procedures; a client
-- writes an account row (a new account, a rename) and marks a movement deleted as
-- a treasury manager.
CREATE OR REPLACE FUNCTION public.v2_user_may_write_treasury(p_shop_id text, p_type text, p_deleted boolean)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE WHEN p_type = 'ACCOUNT' THEN
                (public.v2_user_may_perform(p_shop_id, 'treasury.manage')
                 OR public.v2_user_may_perform(p_shop_id, 'cash.transfer'))
                AND (NOT coalesce(p_deleted, false) OR public.v2_user_may_perform(p_shop_id, 'treasury.manage'))
              ELSE coalesce(p_deleted, false) AND public.v2_user_may_perform(p_shop_id, 'treasury.manage') END;
$$;

DROP POLICY IF EXISTS v2_treasuries_edit_right ON public.v2_treasuries;
CREATE POLICY v2_treasuries_edit_right ON public.v2_treasuries AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_may_write_treasury(shop_id, type, type <> 'ACCOUNT'))
  WITH CHECK (public.v2_user_may_write_treasury(shop_id, type, is_deleted));

-- A person's balance rows come with the operations' bookings and the debt-entry
-- procedures; clients only archive them.
REVOKE INSERT ON public.v2_transactions FROM authenticated;
DROP POLICY IF EXISTS v2_transactions_create_right ON public.v2_transactions;
DROP POLICY IF EXISTS v2_transactions_edit_right ON public.v2_transactions;
CREATE POLICY v2_transactions_edit_right ON public.v2_transactions AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['transaction.archive', 'transaction.delete']))))
  WITH CHECK (CASE WHEN is_deleted THEN shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['transaction.delete'])))
                   ELSE shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['transaction.archive']))) END);
