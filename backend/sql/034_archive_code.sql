-- A repair job's unlock code under one rule for every write and read of it. Who
-- may see codes (the rights to edit a job or to change its status) is told once;
-- a save carries the code only from such a caller and only when it names one (a
-- text): otherwise the stored code and its kind stay. The archive edit follows
-- the ordinary save: it used to store whatever it was sent, so a member without
-- the code, whose form sent it empty, wiped it.

CREATE OR REPLACE FUNCTION private.v2_may_see_unlock_codes(p_shop_id text)
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN public.v2_user_may_perform(p_shop_id, 'maintenance.update')
      OR public.v2_user_may_perform(p_shop_id, 'maintenance.status');
END
$$;

-- p_job with the unlock code the caller may write into the stored job p_stored:
-- its own when it names one and the caller may see codes, else the stored one.
CREATE OR REPLACE FUNCTION private.v2_maintenance_job_with_code(
  p_shop_id text, p_job jsonb, p_stored public.v2_maintenance_jobs)
RETURNS jsonb LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF jsonb_typeof(p_job -> 'password') = 'string' AND private.v2_may_see_unlock_codes(p_shop_id) THEN
    RETURN p_job;
  END IF;
  RETURN p_job || jsonb_build_object('password', p_stored.password, 'is_pattern', p_stored.is_pattern);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_maintenance_unlock_codes(p_shop_id text, p_job_ids text[] DEFAULT NULL)
RETURNS TABLE (id text, password text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT c.job_id, c.password FROM private.v2_maintenance_unlock_codes c
   WHERE c.shop_id = p_shop_id AND (p_job_ids IS NULL OR c.job_id = ANY (p_job_ids))
     AND private.v2_may_see_unlock_codes(p_shop_id);
$$;

-- Intake and edit, as in 023, the code written through the shared rule.
CREATE OR REPLACE FUNCTION private.v2_upsert_maintenance(
  p_shop_id text, p_doc_id text, p_operation_id text, p_device_id text, p_job jsonb,
  p_old_deposit double precision DEFAULT 0, p_actor_user_id text DEFAULT NULL, p_parts_back jsonb DEFAULT '[]'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
  v_job jsonb := coalesce(p_job, '{}'::jsonb);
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
    PERFORM public.v2_require_action(p_shop_id, 'maintenance.create', 'maintenance.update', 'maintenance.price.edit',
                                     'maintenance.collect', 'maintenance.status', 'maintenance.parts.add',
                                     'maintenance.parts.remove');
    v_job := private.v2_maintenance_job_with_code(p_shop_id, v_job, j);
    IF j.used_parts IS DISTINCT FROM coalesce(v_job -> 'used_parts', '[]'::jsonb)
       OR abs(j.total_parts_wholesale_price - coalesce((v_job ->> 'total_parts_wholesale_price')::double precision, 0)) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.add', 'maintenance.parts.remove');
    END IF;
    IF abs(j.total_price - v_total) > 0.0001 THEN PERFORM public.v2_require_action(p_shop_id, 'maintenance.price.edit'); END IF;
    IF abs(v_change) > 0.0001 OR abs(j.deposit - v_deposit) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect');
    END IF;
    IF j.status IS DISTINCT FROM upper(coalesce(nullif(trim(v_job ->> 'status'), ''), 'REPAIRING')) THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.status');
    END IF;
    IF (coalesce(j.serial_number, ''), j.customer_name, j.customer_phone, j.device_model, j.problem, j.note, j.password,
        j.has_case, j.has_memory, j.sim_count, j.is_pattern, j.delivery_date)
       IS DISTINCT FROM (v_serial, v_job ->> 'customer_name', v_job ->> 'customer_phone', v_job ->> 'device_model',
        v_job ->> 'problem', v_job ->> 'note', v_job ->> 'password', coalesce((v_job ->> 'has_case')::boolean, false),
        coalesce((v_job ->> 'has_memory')::boolean, false), coalesce((v_job ->> 'sim_count')::integer, 0),
        coalesce((v_job ->> 'is_pattern')::boolean, false), v_job ->> 'delivery_date') THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.update');
    END IF;
  END IF;
  IF jsonb_typeof(coalesce(p_parts_back, '[]'::jsonb)) = 'array' AND jsonb_array_length(coalesce(p_parts_back, '[]'::jsonb)) > 0 THEN
    PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.remove');
  END IF;

  PERFORM private.v2_maintenance_write_job(p_shop_id, p_doc_id, v_job, p_operation_id, p_device_id);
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

-- Changes a delivered job, as in 026, but for the unlock code: the code the shared
-- rule lets through is stored, and a changed one needs the edit right, as on an
-- open job; nothing else of the code is ever written.
CREATE OR REPLACE FUNCTION private.v2_change_maintenance_archive(
  p_shop_id text, p_doc_id text, p_action text, p_operation_id text, p_device_id text, p_job jsonb)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs := private.v2_maintenance_job(p_shop_id, p_doc_id);
  v_job jsonb;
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
    v_job := private.v2_maintenance_job_with_code(p_shop_id, coalesce(p_job, '{}'::jsonb), j);
    v_total := coalesce((v_job ->> 'total_price')::double precision, j.total_price);
    v_deposit := coalesce((v_job ->> 'deposit')::double precision, j.deposit);
    IF abs(v_total - j.total_price) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.price.edit');
    END IF;
    IF abs(v_deposit - j.deposit) > 0.0001 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect');
    END IF;
    IF (coalesce(j.password, ''), j.is_pattern)
       IS DISTINCT FROM (coalesce(v_job ->> 'password', ''), coalesce((v_job ->> 'is_pattern')::boolean, j.is_pattern)) THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.update');
    END IF;
    PERFORM private.v2_maintenance_drawer_move(
      p_shop_id, p_doc_id || '_maintenance_archive_edit_' || p_operation_id,
      CASE WHEN v_total > j.total_price THEN 'IN' ELSE 'OUT' END, 'تعديل صيانة #' || coalesce(j.serial_number, ''),
      coalesce(v_job ->> 'customer_name', j.customer_name, '') || ' - ' ||
        coalesce(v_job ->> 'device_model', j.device_model, ''),
      v_total - j.total_price, p_operation_id, p_device_id);
    -- A null code leaves the stored one (the code's trigger of 023).
    UPDATE v2_maintenance_jobs SET customer_name = coalesce(v_job ->> 'customer_name', customer_name),
           customer_phone = coalesce(v_job ->> 'customer_phone', customer_phone),
           device_model = coalesce(v_job ->> 'device_model', device_model),
           problem = coalesce(v_job ->> 'problem', problem), note = coalesce(v_job ->> 'note', note),
           password = v_job ->> 'password',
           is_pattern = coalesce((v_job ->> 'is_pattern')::boolean, is_pattern),
           has_case = coalesce((v_job ->> 'has_case')::boolean, has_case),
           has_memory = coalesce((v_job ->> 'has_memory')::boolean, has_memory),
           sim_count = coalesce((v_job ->> 'sim_count')::integer, sim_count),
           delivery_date = CASE WHEN v_job ? 'delivery_date' THEN v_job ->> 'delivery_date' ELSE delivery_date END,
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

REVOKE EXECUTE ON FUNCTION
  private.v2_may_see_unlock_codes(text),
  private.v2_maintenance_job_with_code(text, jsonb, public.v2_maintenance_jobs) FROM PUBLIC, authenticated;
