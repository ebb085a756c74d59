-- Repair jobs on the server: saving, delivering, spare parts, deleting and the
-- archive change. Every procedure checks the caller's right in the shop
-- (v2_require_action, which also requires an active membership), takes the
-- actor from the session and can be repeated with the same operation id: rows
-- are keyed by ids derived from the job and the operation, and stock moves
-- count once per (operation, line) as deltas, never as absolute counts.

CREATE TABLE IF NOT EXISTS private.v2_maintenance_stock_moves (
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  line integer NOT NULL,
  product_id text NOT NULL,
  delta double precision NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, operation_id, line)
);

-- Moves the product's stock by p_delta unless this (operation, line) already did;
-- true when it moved now. A product that is gone is left alone.
CREATE OR REPLACE FUNCTION private.v2_maintenance_move_stock(
  p_shop_id text, p_operation_id text, p_line integer, p_product_id text, p_delta double precision,
  p_device_id text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  INSERT INTO private.v2_maintenance_stock_moves (shop_id, operation_id, line, product_id, delta)
  VALUES (p_shop_id, p_operation_id, p_line, p_product_id, p_delta)
  ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  UPDATE v2_products SET count = coalesce(count, 0) + p_delta, updated_at = now(),
                         operation_id = p_operation_id, device_id = p_device_id
   WHERE shop_id = p_shop_id AND (id = p_product_id OR firebase_doc_id = p_product_id) AND NOT is_deleted;
  RETURN true;
END
$$;

-- Parts the device put back into stock (product ids, one a unit), one unit a line.
CREATE OR REPLACE FUNCTION private.v2_maintenance_parts_back(
  p_shop_id text, p_operation_id text, p_parts_back jsonb, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_product text;
  v_line integer := 0;
BEGIN
  FOR v_product IN SELECT value FROM jsonb_array_elements_text(
      CASE WHEN jsonb_typeof(p_parts_back) = 'array' THEN p_parts_back ELSE '[]'::jsonb END) LOOP
    PERFORM private.v2_maintenance_move_stock(p_shop_id, p_operation_id, v_line, v_product, 1, p_device_id);
    v_line := v_line + 1;
  END LOOP;
END
$$;

-- The shop's job named by its document id (deleted ones too).
CREATE OR REPLACE FUNCTION private.v2_maintenance_job(p_shop_id text, p_doc_id text)
RETURNS public.v2_maintenance_jobs LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT * FROM v2_maintenance_jobs WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id)
   ORDER BY (id = p_doc_id) DESC LIMIT 1;
$$;

CREATE OR REPLACE FUNCTION private.v2_maintenance_serial(p_job jsonb)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_job ->> 'serial_number', p_job ->> 'serialNumber', '');
$$;

-- One drawer movement keyed by its document id (a repeat merges into it).
CREATE OR REPLACE FUNCTION private.v2_maintenance_drawer_move(
  p_shop_id text, p_doc_id text, p_type text, p_title text, p_note text, p_amount double precision,
  p_operation_id text, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF abs(coalesce(p_amount, 0)) <= 0.0001 THEN
    RETURN;
  END IF;
  INSERT INTO v2_treasuries (shop_id, firebase_doc_id, title, note, amount, type, happened_at, operation_id, device_id)
  VALUES (p_shop_id, p_doc_id, p_title, p_note, abs(p_amount), p_type, now(), p_operation_id, p_device_id)
  ON CONFLICT (shop_id, firebase_doc_id) DO NOTHING;
END
$$;

-- Writes the job's columns from its map form; a new job takes the document id as its id.
CREATE OR REPLACE FUNCTION private.v2_maintenance_write_job(
  p_shop_id text, p_doc_id text, p_job jsonb, p_operation_id text, p_device_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text := (private.v2_maintenance_job(p_shop_id, p_doc_id)).id;
BEGIN
  IF v_id IS NULL THEN
    v_id := CASE WHEN EXISTS (SELECT 1 FROM v2_maintenance_jobs WHERE id = p_doc_id) THEN gen_random_uuid()::text
                 ELSE p_doc_id END;
    INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id) VALUES (v_id, p_shop_id, p_doc_id);
  END IF;
  UPDATE v2_maintenance_jobs SET
    serial_number = private.v2_maintenance_serial(p_job),
    customer_name = p_job ->> 'customer_name', customer_phone = p_job ->> 'customer_phone',
    device_model = p_job ->> 'device_model', problem = p_job ->> 'problem', password = p_job ->> 'password',
    is_pattern = coalesce((p_job ->> 'is_pattern')::boolean, false),
    status = upper(coalesce(nullif(trim(p_job ->> 'status'), ''), 'REPAIRING')),
    total_price = coalesce((p_job ->> 'total_price')::double precision, 0),
    deposit = coalesce((p_job ->> 'deposit')::double precision, 0),
    delivery_date = p_job ->> 'delivery_date',
    has_case = coalesce((p_job ->> 'has_case')::boolean, false),
    has_memory = coalesce((p_job ->> 'has_memory')::boolean, false),
    sim_count = coalesce((p_job ->> 'sim_count')::integer, 0),
    used_parts = CASE WHEN jsonb_typeof(p_job -> 'used_parts') = 'array' THEN p_job -> 'used_parts' ELSE '[]'::jsonb END,
    note = p_job ->> 'note',
    total_parts_wholesale_price = coalesce((p_job ->> 'total_parts_wholesale_price')::double precision, 0),
    operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
  WHERE shop_id = p_shop_id AND id = v_id;
END
$$;

-- Intake and edit. The rights follow what changes against the stored job, as on
-- the device; a raised or cut deposit books its drawer movement, and parts named
-- in p_parts_back return to stock (a returned part).
CREATE OR REPLACE FUNCTION public.v2_upsert_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb,
  p_old_deposit double precision DEFAULT 0, p_actor_user_id text DEFAULT NULL, p_parts_back jsonb DEFAULT '[]'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
  v_total double precision := coalesce((p_job ->> 'total_price')::double precision, 0);
  v_deposit double precision := coalesce((p_job ->> 'deposit')::double precision, 0);
  v_change double precision := coalesce((p_job ->> 'deposit')::double precision, 0) - coalesce(p_old_deposit, 0);
  v_serial text := private.v2_maintenance_serial(p_job);
  v_note text := coalesce(p_job ->> 'customer_name', '') || ' - ' || coalesce(p_job ->> 'device_model', '');
BEGIN
  IF coalesce(trim(p_doc_id), '') = '' OR coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'job and operation ids are required' USING ERRCODE = '22023';
  END IF;
  IF j.id IS NULL THEN
    PERFORM public.v2_require_action(p_shop_id, 'maintenance.create');
    IF abs(v_total) > 0.0001 THEN PERFORM public.v2_require_action(p_shop_id, 'maintenance.price.edit'); END IF;
    IF abs(v_deposit) > 0.0001 THEN PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect'); END IF;
  ELSE
    PERFORM public.v2_require_shop_access(p_shop_id);
    IF j.used_parts IS DISTINCT FROM coalesce(p_job -> 'used_parts', '[]'::jsonb)
       OR abs(j.total_parts_wholesale_price - coalesce((p_job ->> 'total_parts_wholesale_price')::double precision, 0)) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.add', 'maintenance.parts.remove');
    END IF;
    IF abs(j.total_price - v_total) > 0.0001 THEN PERFORM public.v2_require_action(p_shop_id, 'maintenance.price.edit'); END IF;
    IF abs(v_change) > 0.0001 THEN PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect'); END IF;
    IF j.status IS DISTINCT FROM upper(coalesce(nullif(trim(p_job ->> 'status'), ''), 'REPAIRING')) THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.status');
    END IF;
    IF (j.customer_name, j.customer_phone, j.device_model, j.problem, j.note, j.password, j.has_case, j.has_memory,
        j.sim_count, j.is_pattern, j.delivery_date)
       IS DISTINCT FROM (p_job ->> 'customer_name', p_job ->> 'customer_phone', p_job ->> 'device_model',
        p_job ->> 'problem', p_job ->> 'note', p_job ->> 'password', coalesce((p_job ->> 'has_case')::boolean, false),
        coalesce((p_job ->> 'has_memory')::boolean, false), coalesce((p_job ->> 'sim_count')::integer, 0),
        coalesce((p_job ->> 'is_pattern')::boolean, false), p_job ->> 'delivery_date') THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.update');
    END IF;
  END IF;
  IF jsonb_typeof(coalesce(p_parts_back, '[]'::jsonb)) = 'array' AND jsonb_array_length(coalesce(p_parts_back, '[]'::jsonb)) > 0 THEN
    PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.remove');
  END IF;

  PERFORM private.v2_maintenance_write_job(p_shop_id, p_doc_id, p_job, p_operation_id, p_device_id);
  IF abs(v_change) > 0.0001 THEN
    PERFORM private.v2_maintenance_drawer_move(
      p_shop_id, p_doc_id || '_maintenance_deposit_' || p_operation_id,
      CASE WHEN v_change > 0 THEN 'IN' ELSE 'OUT' END,
      CASE WHEN v_change > 0 THEN 'عربون صيانة #' ELSE 'تعديل عربون صيانة #' END || v_serial,
      v_note, v_change, p_operation_id, p_device_id);
  END IF;
  PERFORM private.v2_maintenance_parts_back(p_shop_id, p_operation_id, p_parts_back, p_device_id);
END
$$;

-- One unit of the product into the job, once per operation.
CREATE OR REPLACE FUNCTION public.v2_add_maintenance_part(
  p_shop_id text, p_maintenance_doc_id text, p_product_id text, p_operation_id text, p_device_id text,
  p_actor_user_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  p record;
  j v2_maintenance_jobs;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.add');
  IF EXISTS (SELECT 1 FROM private.v2_maintenance_stock_moves
              WHERE shop_id = p_shop_id AND operation_id = p_operation_id) THEN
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

-- The delivery: the "MAINTENANCE" invoice "M-<serial>" with its one line, the rest
-- of the price into the drawer, and the job into the archive. A job's delivery
-- cash is booked once: a job whose delivery invoice is already live is only archived.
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
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.deliver');
  IF coalesce(trim(p_doc_id), '') = '' OR coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'job and operation ids are required' USING ERRCODE = '22023';
  END IF;
  SELECT id, operation_id, is_deleted INTO v_invoice_id, v_invoice_op, v_invoice_deleted FROM v2_invoices
   WHERE shop_id = p_shop_id AND firebase_doc_id = v_invoice_doc;
  -- This operation already ran (its invoice may have been removed since through the archive).
  IF v_invoice_op = p_operation_id THEN
    RETURN;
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

-- Deleting a job that was not delivered: the deposit refunded, the parts the device
-- put back returned to stock, the row soft-deleted; all in one call.
CREATE OR REPLACE FUNCTION public.v2_delete_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb DEFAULT '{}'::jsonb,
  p_parts_back jsonb DEFAULT '[]'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
  v_job jsonb := coalesce(p_job, '{}'::jsonb);
  v_deposit double precision := coalesce((coalesce(p_job, '{}'::jsonb) ->> 'deposit')::double precision, 0);
  v_serial text;
  v_customer text;
  v_model text;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'maintenance.delete');
  v_serial := nullif(private.v2_maintenance_serial(v_job), '');
  v_customer := v_job ->> 'customer_name';
  v_model := v_job ->> 'device_model';
  IF v_deposit <= 0.0001 AND j.id IS NOT NULL THEN
    v_deposit := coalesce(j.deposit, 0);
    v_serial := coalesce(j.serial_number, v_serial);
    v_customer := coalesce(j.customer_name, v_customer);
    v_model := coalesce(j.device_model, v_model);
  END IF;
  IF v_deposit > 0.0001 THEN
    PERFORM private.v2_maintenance_drawer_move(
      p_shop_id, p_doc_id || '_maintenance_deposit_refund', 'OUT', 'استرجاع عربون صيانة #' || coalesce(v_serial, ''),
      coalesce(v_customer, '') || ' - ' || coalesce(v_model, ''), v_deposit, p_operation_id, p_device_id);
  END IF;
  PERFORM private.v2_maintenance_parts_back(p_shop_id, p_operation_id, p_parts_back, p_device_id);
  UPDATE v2_maintenance_jobs SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
         operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
   WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id);
END
$$;

-- Changes a delivered job. "edit" rewrites its details (and the names its invoice
-- shows); "delete" removes it from the archive by deleting its delivery invoice and,
-- with adjust_drawer_and_stock, pays the price back from the drawer and returns its
-- parts to stock. Answers with the audit row it wrote.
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
    UPDATE v2_maintenance_jobs SET customer_name = coalesce(p_job ->> 'customer_name', customer_name),
           customer_phone = coalesce(p_job ->> 'customer_phone', customer_phone),
           device_model = coalesce(p_job ->> 'device_model', device_model),
           problem = coalesce(p_job ->> 'problem', problem), note = coalesce(p_job ->> 'note', note),
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE id = j.id RETURNING * INTO j;
    UPDATE v2_invoices SET customer_name = j.customer_name, customer_phone = j.customer_phone,
           note = 'جهاز: ' || coalesce(j.device_model, '') || ' | العطل: ' || coalesce(j.problem, ''),
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE id = v_invoice.id;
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

REVOKE EXECUTE ON FUNCTION
  private.v2_maintenance_move_stock(text, text, integer, text, double precision, text),
  private.v2_maintenance_job(text, text),
  private.v2_maintenance_parts_back(text, text, jsonb, text),
  private.v2_maintenance_drawer_move(text, text, text, text, text, double precision, text, text),
  private.v2_maintenance_write_job(text, text, jsonb, text, text),
  public.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb),
  public.v2_add_maintenance_part(text, text, text, text, text, text),
  public.v2_deliver_maintenance(text, text, text, text, jsonb, text),
  public.v2_delete_maintenance(text, text, text, text, jsonb, jsonb),
  public.v2_change_maintenance_archive(text, text, text, text, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_upsert_maintenance(text, text, text, text, jsonb, double precision, text, jsonb),
  public.v2_add_maintenance_part(text, text, text, text, text, text),
  public.v2_deliver_maintenance(text, text, text, text, jsonb, text),
  public.v2_delete_maintenance(text, text, text, text, jsonb, jsonb),
  public.v2_change_maintenance_archive(text, text, text, text, text, jsonb) TO authenticated;
