-- Returns give back what was sold, once, across tills; back-office writes store
-- what their screens say they saved.
--
-- A return's line names the sold or bought line it takes back
-- (original_item_id): the server stores a return only while every named line
-- has that much left after the live returns that named it, and an expense only
-- once. Lines of returns queued before lines named their original pass as
-- before. Damaged lines are filed under the shop's "مرتجع هالك" category.
-- A refusal carries SQLSTATE RT409 and its Arabic message; the device takes the
-- refused return back.

ALTER TABLE public.v2_invoice_items ADD COLUMN IF NOT EXISTS original_item_id text;
CREATE INDEX IF NOT EXISTS idx_v2_invoice_items_original_item ON public.v2_invoice_items (shop_id, original_item_id)
  WHERE original_item_id IS NOT NULL;

-- The shop's damaged-returns category, made once; a deleted one comes back.
CREATE OR REPLACE FUNCTION private.v2_ensure_damaged_category(p_shop_id text, p_operation_id text, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text := gen_random_uuid()::text;
BEGIN
  INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, operation_id, device_id)
  VALUES (v_id, p_shop_id, v_id, 'مرتجع هالك', p_operation_id, p_device_id)
  ON CONFLICT (shop_id, name) DO UPDATE SET is_deleted = false, deleted_at = NULL, updated_at = now(),
    operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id
  WHERE v2_categories.is_deleted;
END
$$;

-- A quantity as the device writes it: "3" whole, else two decimals.
CREATE OR REPLACE FUNCTION private.v2_compact_number(p_value double precision)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value = trunc(p_value) THEN trunc(p_value)::bigint::text
              ELSE to_char(p_value, 'FM999999999990.00') END;
$$;

-- The lines of a stored return under "<invoice id>_<i>", in the device's order.
CREATE OR REPLACE FUNCTION private.v2_insert_return_lines(
  p_shop_id text, p_invoice_id text, p_items jsonb, p_operation_id text, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, firebase_product_doc_id, product_name,
                                category_name, quantity, price_buy, price_sell, subtotal, pricing_tier, action_type,
                                original_item_id, operation_id, device_id)
  SELECT p_invoice_id || '_' || (e.n - 1), p_shop_id, p_invoice_id, nullif(e.item->>'product_id', ''),
         nullif(e.item->>'product_id', ''), coalesce(e.item->>'product_name', ''), e.item->>'category_name',
         coalesce((e.item->>'quantity')::double precision, 0), coalesce((e.item->>'price_buy')::double precision, 0),
         coalesce((e.item->>'price_sell')::double precision, 0), coalesce((e.item->>'subtotal')::double precision, 0),
         e.item->>'pricing_tier', e.item->>'action_type', nullif(e.item->>'original_item_id', ''), p_operation_id,
         p_device_id
    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_items) = 'array' THEN p_items ELSE '[]'::jsonb END)
         WITH ORDINALITY AS e(item, n)
  ON CONFLICT (id) DO NOTHING;
END
$$;

-- Stores a return invoice with its lines once (a replay finds it by its
-- document id and answers its id). The original is locked first, so returns of
-- one invoice from several tills are checked one after the other against what
-- is stored: a line may not take back more than its original line has left,
-- and an expense is returned once. The original is marked as returned.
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
      SELECT a.name, a.asked, o.quantity,
             coalesce((SELECT sum(r.quantity) FROM v2_invoice_items r
                         JOIN v2_invoices ri ON ri.shop_id = r.shop_id AND ri.id = r.invoice_id
                        WHERE r.shop_id = p_shop_id AND r.original_item_id = a.item_id AND NOT r.is_deleted
                          AND NOT ri.is_deleted AND ri.invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE')), 0)
               AS returned
        FROM (SELECT e->>'original_item_id' AS item_id, sum(coalesce((e->>'quantity')::double precision, 0)) AS asked,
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

-- A debt entry attaches to the customer the device named, by id only: while
-- that customer's own upload has not landed, the entry is refused (P0002) and
-- retried after it, instead of joining an older customer of the same name.
CREATE OR REPLACE FUNCTION public.v2_create_customer_transaction(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_is_update boolean,
  p_invoice_number text, p_transaction jsonb, p_invoice jsonb, p_treasury jsonb)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  t jsonb := coalesce(p_transaction, '{}'::jsonb);
  v_uuid boolean := p_doc_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
  v_identity text;
  v_number text := nullif(trim(coalesce(p_invoice_number, '')), '');
  v_named text := nullif(trim(coalesce(t->>'customer_id', '')), '');
  v_customer text;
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
  IF v_named IS NOT NULL THEN
    SELECT id INTO v_customer FROM v2_customers
     WHERE shop_id = p_shop_id AND (id = v_named OR firebase_doc_id = v_named)
     ORDER BY id = v_named DESC LIMIT 1;
    IF v_customer IS NULL THEN
      RAISE EXCEPTION 'customer % is not on the server yet', v_named USING ERRCODE = 'P0002';
    END IF;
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

-- The delivery of a repair job, as in 010, except that a job deleted on
-- another till (its deposit refunded, no live delivery invoice) is refused with
-- MT409: the delivering till takes its delivery back.
CREATE OR REPLACE FUNCTION public.v2_deliver_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb,
  p_actor_user_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_invoice_doc text := p_doc_id || '_maintenance_invoice';
  v_invoice_id text;
  v_invoice_op text;
  v_invoice_deleted boolean;
  v_serial text := private.v2_maintenance_serial(p_job);
  v_total double precision := coalesce((p_job ->> 'total_price')::double precision, 0);
  v_deposit double precision := coalesce((p_job ->> 'deposit')::double precision, 0);
  v_parts double precision := coalesce((p_job ->> 'total_parts_wholesale_price')::double precision, 0);
  j v2_maintenance_jobs;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.deliver');
  IF coalesce(trim(p_doc_id), '') = '' OR coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'job and operation ids are required' USING ERRCODE = '22023';
  END IF;
  SELECT * INTO j FROM v2_maintenance_jobs WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id)
   ORDER BY id = p_doc_id DESC LIMIT 1 FOR UPDATE;
  SELECT id, operation_id, is_deleted INTO v_invoice_id, v_invoice_op, v_invoice_deleted FROM v2_invoices
   WHERE shop_id = p_shop_id AND firebase_doc_id = v_invoice_doc;
  -- This operation already ran (its invoice may have been removed since through the archive).
  IF v_invoice_op = p_operation_id THEN
    RETURN;
  END IF;
  IF j.id IS NOT NULL AND j.is_deleted AND (v_invoice_id IS NULL OR v_invoice_deleted) THEN
    RAISE EXCEPTION 'تم حذف عملية الصيانة #% على جهاز آخر، ولا يمكن تسليمها', v_serial USING ERRCODE = 'MT409';
  END IF;
  IF j.id IS NULL THEN
    PERFORM private.v2_maintenance_write_job(p_shop_id, p_doc_id, p_job, p_operation_id, p_device_id);
  END IF;
  UPDATE v2_maintenance_jobs SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
         operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
   WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id);
  IF v_invoice_id IS NOT NULL AND NOT v_invoice_deleted THEN
    RETURN;
  END IF;
  IF v_invoice_id IS NULL THEN
    v_invoice_id := CASE WHEN EXISTS (SELECT 1 FROM v2_invoices WHERE id = v_invoice_doc) THEN gen_random_uuid()::text
                         ELSE v_invoice_doc END;
  ELSE
    DELETE FROM v2_invoice_items WHERE shop_id = p_shop_id AND invoice_id = v_invoice_id;
  END IF;
  INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, customer_name, customer_phone,
                           total_amount, paid_amount, debt_amount, deposit, total_wholesale_cost, note, happened_at,
                           operation_id, device_id, is_deleted, deleted_at)
  VALUES (v_invoice_id, p_shop_id, v_invoice_doc, 'MAINTENANCE', 'M-' || v_serial, p_job ->> 'customer_name',
          p_job ->> 'customer_phone', v_total, v_total, 0, v_deposit, v_parts,
          'جهاز: ' || coalesce(p_job ->> 'device_model', '') || ' | العطل: ' || coalesce(p_job ->> 'problem', ''),
          now(), p_operation_id, p_device_id, false, NULL)
  ON CONFLICT (id) DO UPDATE SET invoice_number = EXCLUDED.invoice_number, customer_name = EXCLUDED.customer_name,
    customer_phone = EXCLUDED.customer_phone, total_amount = EXCLUDED.total_amount,
    paid_amount = EXCLUDED.paid_amount, deposit = EXCLUDED.deposit,
    total_wholesale_cost = EXCLUDED.total_wholesale_cost, note = EXCLUDED.note, happened_at = EXCLUDED.happened_at,
    operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id, is_deleted = false, deleted_at = NULL,
    updated_at = now();
  INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, category_name, quantity, price_buy, price_sell,
                                subtotal, operation_id, device_id)
  VALUES (v_invoice_id || '_0', p_shop_id, v_invoice_id, 'صيانة جهاز: ' || coalesce(p_job ->> 'device_model', ''),
          'صيانة', 1, v_parts, v_total, v_total, p_operation_id, p_device_id)
  ON CONFLICT (id) DO NOTHING;
  PERFORM private.v2_maintenance_drawer_move(
    p_shop_id, p_doc_id || '_maintenance_delivery_' || p_operation_id, 'IN', 'تسليم صيانة #' || v_serial,
    coalesce(p_job ->> 'customer_name', '') || ' - ' || coalesce(p_job ->> 'device_model', ''),
    greatest(0, v_total - v_deposit), p_operation_id, p_device_id);
END
$$;

-- Changes a delivered job. "edit" stores every field the archive's form edits
-- (names, model, problem, note, unlock code, accessories, delivery date, price
-- and deposit) and rewrites its delivery invoice; a changed price moves the
-- drawer by the difference ("<job>_maintenance_archive_edit_<operation>"), as
-- the customer pays it or gets it back; a deposit only shifts what was paid
-- when. "delete" is as in 010. Answers with the audit row it wrote.
CREATE OR REPLACE FUNCTION public.v2_change_maintenance_archive(
  p_shop_id text, p_doc_id text, p_action text, p_operation_id text, p_device_id text, p_job jsonb)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
  v_invoice record;
  v_member record;
  v_part text;
  v_product text;
  v_line integer := 0;
  v_audit v2_audit_logs;
  v_total double precision;
  v_deposit double precision;
BEGIN
  IF p_action NOT IN ('edit', 'delete') THEN
    RAISE EXCEPTION 'إجراء غير متاح في أرشيف الصيانة' USING ERRCODE = '22023';
  END IF;
  PERFORM public.v2_require_action(p_shop_id, CASE p_action WHEN 'delete' THEN 'maintenance.archive.delete'
                                                            ELSE 'maintenance.archive.edit' END);
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  SELECT * INTO v_audit FROM v2_audit_logs WHERE shop_id = p_shop_id AND id = p_operation_id || '_audit';
  IF FOUND THEN
    RETURN jsonb_build_object('audit', to_jsonb(v_audit));
  END IF;
  SELECT id, invoice_number, paid_amount, is_deleted INTO v_invoice FROM v2_invoices
   WHERE shop_id = p_shop_id AND firebase_doc_id = p_doc_id || '_maintenance_invoice' AND NOT is_deleted;
  IF j.id IS NULL OR NOT j.is_deleted OR v_invoice.id IS NULL THEN
    RAISE EXCEPTION 'عملية الصيانة غير موجودة في الأرشيف' USING ERRCODE = 'P0002';
  END IF;

  IF p_action = 'edit' THEN
    v_total := coalesce((p_job ->> 'total_price')::double precision, j.total_price);
    v_deposit := coalesce((p_job ->> 'deposit')::double precision, j.deposit);
    IF abs(v_total - j.total_price) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.price.edit');
    END IF;
    IF abs(v_deposit - j.deposit) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect');
    END IF;
    PERFORM private.v2_maintenance_drawer_move(
      p_shop_id, p_doc_id || '_maintenance_archive_edit_' || p_operation_id,
      CASE WHEN v_total > j.total_price THEN 'IN' ELSE 'OUT' END, 'تعديل صيانة #' || coalesce(j.serial_number, ''),
      coalesce(p_job ->> 'customer_name', j.customer_name, '') || ' - ' ||
        coalesce(p_job ->> 'device_model', j.device_model, ''),
      v_total - j.total_price, p_operation_id, p_device_id);
    UPDATE v2_maintenance_jobs SET customer_name = coalesce(p_job ->> 'customer_name', customer_name),
           customer_phone = coalesce(p_job ->> 'customer_phone', customer_phone),
           device_model = coalesce(p_job ->> 'device_model', device_model),
           problem = coalesce(p_job ->> 'problem', problem), note = coalesce(p_job ->> 'note', note),
           password = coalesce(p_job ->> 'password', password),
           is_pattern = coalesce((p_job ->> 'is_pattern')::boolean, is_pattern),
           has_case = coalesce((p_job ->> 'has_case')::boolean, has_case),
           has_memory = coalesce((p_job ->> 'has_memory')::boolean, has_memory),
           sim_count = coalesce((p_job ->> 'sim_count')::integer, sim_count),
           delivery_date = CASE WHEN p_job ? 'delivery_date' THEN p_job ->> 'delivery_date' ELSE delivery_date END,
           total_price = v_total, deposit = v_deposit,
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE id = j.id RETURNING * INTO j;
    UPDATE v2_invoices SET customer_name = j.customer_name, customer_phone = j.customer_phone,
           total_amount = j.total_price, paid_amount = j.total_price, deposit = j.deposit,
           note = 'جهاز: ' || coalesce(j.device_model, '') || ' | العطل: ' || coalesce(j.problem, ''),
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE id = v_invoice.id;
    UPDATE v2_invoice_items SET product_name = 'صيانة جهاز: ' || coalesce(j.device_model, ''),
           price_sell = j.total_price, subtotal = j.total_price, operation_id = p_operation_id,
           device_id = p_device_id
     WHERE shop_id = p_shop_id AND invoice_id = v_invoice.id;
  ELSE
    UPDATE v2_invoices SET is_deleted = true, deleted_at = now(), operation_id = p_operation_id,
           device_id = p_device_id, updated_at = now()
     WHERE id = v_invoice.id;
    IF coalesce((p_job ->> 'adjust_drawer_and_stock')::boolean, true) THEN
      PERFORM private.v2_maintenance_drawer_move(
        p_shop_id, p_doc_id || '_maintenance_archive_refund_' || p_operation_id, 'OUT',
        'استرجاع صيانة #' || coalesce(j.serial_number, ''),
        coalesce(j.customer_name, '') || ' - ' || coalesce(j.device_model, ''), v_invoice.paid_amount,
        p_operation_id, p_device_id);
      FOR v_part IN SELECT value FROM jsonb_array_elements_text(coalesce(j.used_parts, '[]'::jsonb)) LOOP
        SELECT id INTO v_product FROM v2_products
         WHERE shop_id = p_shop_id AND trim(name) = trim(v_part) AND NOT is_deleted
         ORDER BY created_at DESC LIMIT 1;
        IF v_product IS NOT NULL THEN
          PERFORM private.v2_maintenance_move_stock(p_shop_id, p_operation_id, v_line, v_product, 1, p_device_id);
        END IF;
        v_line := v_line + 1;
      END LOOP;
    END IF;
  END IF;

  SELECT id, display_name, email, role INTO v_member FROM v2_shop_members
   WHERE shop_id = p_shop_id AND user_id = auth.uid()::text AND is_active LIMIT 1;
  INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, summary, actor_user_id, auth_user_id,
                             actor_member_id, actor_name, actor_email, actor_role, happened_at, operation_id,
                             device_id)
  VALUES (p_operation_id || '_audit', p_shop_id, 'v2_maintenance_jobs', j.id, 'archive_' || p_action || '_maintenance',
          coalesce(j.customer_name, '') || ' - ' || coalesce(v_invoice.invoice_number, ''), auth.uid()::text,
          auth.uid()::text, v_member.id, v_member.display_name, v_member.email,
          CASE WHEN public.v2_user_owns_shop(p_shop_id) THEN 'owner' ELSE v_member.role END, now(), p_operation_id,
          p_device_id)
  RETURNING * INTO v_audit;
  RETURN jsonb_build_object('audit', to_jsonb(v_audit));
END
$$;

-- Putting a product into a warehouse. A quantity of 0 (a product made inside
-- the warehouse with none yet) still places it there: its stock row at 0 and
-- its movement under the device's id, once per operation, no main stock moved.
-- Any other quantity moves stock as in 009.
CREATE OR REPLACE FUNCTION public.v2_add_product_quantity_to_warehouse(
  p_shop_id text, p_product_id text, p_warehouse_id text, p_quantity double precision, p_note text DEFAULT NULL,
  p_created_by text DEFAULT NULL, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL,
  p_movement_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
  IF coalesce(p_quantity, 0) <> 0 THEN
    PERFORM private.v2_apply_warehouse_move('add', p_shop_id, p_product_id, NULL, p_warehouse_id, p_quantity, p_note,
                                            p_created_by, NULL, p_operation_id, p_device_id, p_movement_id);
    RETURN;
  END IF;
  IF coalesce(trim(p_product_id), '') = '' OR coalesce(trim(p_warehouse_id), '') = '' THEN
    RAISE EXCEPTION 'product and warehouse ids are required' USING ERRCODE = '22023';
  END IF;
  IF coalesce(trim(p_operation_id), '') <> '' THEN
    IF NOT private.v2_book_plan_row(p_shop_id, p_operation_id, p_device_id,
                                    jsonb_build_object('key', 'move', 'kind', 'operation')) THEN
      RETURN;
    END IF;
  END IF;
  SELECT name INTO v_name FROM v2_products WHERE shop_id = p_shop_id AND id = p_product_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'product % is not on the server yet', p_product_id USING ERRCODE = 'P0002';
  END IF;
  INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, operation_id, device_id)
  VALUES (p_shop_id, p_warehouse_id, p_product_id, 0, p_operation_id, p_device_id)
  ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
    quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0 ELSE v2_warehouse_product_stocks.quantity END,
    is_deleted = false, deleted_at = NULL, updated_at = now(),
    operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
  INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, destination_type,
                                  destination_warehouse_id, quantity, product_name_snapshot, note, created_by,
                                  warehouse_id, operation_id, device_id)
  VALUES (coalesce(nullif(trim(coalesce(p_movement_id, '')), ''), gen_random_uuid()::text), p_shop_id, p_product_id,
          'main_to_warehouse', 'main', 'warehouse', p_warehouse_id, 0, coalesce(v_name, ''), p_note, p_created_by,
          p_warehouse_id, p_operation_id, p_device_id)
  ON CONFLICT DO NOTHING;
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_ensure_damaged_category(text, text, text),
  private.v2_compact_number(double precision),
  private.v2_insert_return_lines(text, text, jsonb, text, text),
  public.v2_store_return_once(text, text, text, text, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_store_return_once(text, text, text, text, jsonb, jsonb) TO authenticated;
