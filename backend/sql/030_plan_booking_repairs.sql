-- Repair steps and warehouse moves book the plan the device applied: the upload
-- sends the plan's rows (drawer cash, parts in and out of stock, the main stock's
-- and each warehouse's change) with the step's document (the job, its delivery
-- invoice, the stock movement), and one call checks them against that document
-- and books each row once. The procedures of 010 and 009 stay for payloads queued
-- before their upload carried a plan.

-- A warehouse's stock of a product is a kind of plan row too. The helper of 024
-- goes on booking every other kind; a "warehouse" row is booked under its key by
-- it and then changes the stock:
--   entity_id      the product
--   warehouse_id   the warehouse
--   delta          the signed change of the quantity (a deleted stock row starts again from 0)
--   category_name  files the product in the warehouse (kept when not given)
ALTER FUNCTION private.v2_book_plan_row(text, text, text, jsonb) RENAME TO v2_book_plan_row_of_shop;

CREATE FUNCTION private.v2_book_plan_row(
  p_shop_id text, p_operation_id text, p_device_id text, p_row jsonb)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_delta double precision := coalesce((p_row->>'delta')::double precision, 0);
BEGIN
  IF p_row->>'kind' IS DISTINCT FROM 'warehouse' THEN
    RETURN private.v2_book_plan_row_of_shop(p_shop_id, p_operation_id, p_device_id, p_row);
  END IF;
  IF coalesce(trim(p_row->>'warehouse_id'), '') = '' OR coalesce(trim(p_row->>'entity_id'), '') = '' THEN
    RAISE EXCEPTION 'a warehouse row names its warehouse and product' USING ERRCODE = '22023';
  END IF;
  IF NOT private.v2_book_plan_row_of_shop(p_shop_id, p_operation_id, p_device_id,
                                          p_row || '{"kind": "operation"}'::jsonb) THEN
    RETURN false;
  END IF;
  UPDATE private.v2_plan_rows_booked SET kind = 'warehouse'
   WHERE shop_id = p_shop_id AND operation_id = p_operation_id AND row_key = p_row->>'key';
  INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, warehouse_category_name,
                                           operation_id, device_id)
  VALUES (p_shop_id, p_row->>'warehouse_id', p_row->>'entity_id', v_delta,
          nullif(trim(coalesce(p_row->>'category_name', '')), ''), p_operation_id, p_device_id)
  ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
    quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                    ELSE v2_warehouse_product_stocks.quantity END + v_delta,
    warehouse_category_name = coalesce(EXCLUDED.warehouse_category_name,
                                       v2_warehouse_product_stocks.warehouse_category_name),
    is_deleted = false, deleted_at = NULL, updated_at = now(),
    operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
  RETURN true;
END
$$;

-- A stock move between the main stock and the warehouses, or stock added to a
-- warehouse. p_plan {"action": the device's action, "movement": the movement row
-- (id, product_id, movement_type, source_warehouse_id, destination_warehouse_id,
-- quantity, note), "rows"}. The movement decides: its main stock row ("main") is
-- the quantity out of the main stock into a warehouse or back, its warehouse rows
-- the quantity out of its source and into its destination; nothing else.
CREATE FUNCTION public.v2_book_warehouse_move(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  m jsonb := coalesce(p_plan->'movement', '{}'::jsonb);
  v_adds boolean := p_plan->>'action' = 'add_product_quantity_to_warehouse';
  v_type text := m->>'movement_type';
  v_product text := nullif(trim(coalesce(m->>'product_id', '')), '');
  v_source text := nullif(trim(coalesce(m->>'source_warehouse_id', '')), '');
  v_destination text := nullif(trim(coalesce(m->>'destination_warehouse_id', '')), '');
  v_quantity double precision := coalesce((m->>'quantity')::double precision, -1);
  v_warehouse text;
  p record;
BEGIN
  PERFORM public.v2_require_action(p_shop_id, CASE WHEN v_adds THEN 'inventory.count' ELSE 'warehouse.transfer' END);
  IF coalesce(trim(p_operation_id), '') = '' OR v_product IS NULL OR coalesce(trim(m->>'id'), '') = '' THEN
    RAISE EXCEPTION 'operation, product and movement ids are required' USING ERRCODE = '22023';
  END IF;
  IF v_type IS NULL OR v_type NOT IN ('main_to_warehouse', 'warehouse_to_main', 'warehouse_to_warehouse')
     OR (v_adds AND v_type <> 'main_to_warehouse')
     OR (v_source IS NULL) <> (v_type = 'main_to_warehouse')
     OR (v_destination IS NULL) <> (v_type = 'warehouse_to_main')
     OR v_source = v_destination
     OR v_quantity < 0 OR (v_quantity = 0 AND NOT v_adds) THEN
    PERFORM private.v2_plan_refuse('the movement is not a move of stock');
  END IF;
  -- The rows are exactly the movement's changes, each of this product, under keys of their own.
  IF (SELECT count(DISTINCT r->>'key') FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r))
       <> jsonb_array_length(coalesce(p_plan->'rows', '[]'::jsonb))
     OR jsonb_array_length(coalesce(p_plan->'rows', '[]'::jsonb))
       <> (v_source IS NOT NULL)::integer + (v_destination IS NOT NULL)::integer
          + (v_type <> 'warehouse_to_warehouse' AND v_quantity > 0)::integer
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(coalesce(p_plan->'rows', '[]'::jsonb)) AS x(r)
                 WHERE r->>'entity_id' IS DISTINCT FROM v_product
                    OR NOT CASE r->>'kind'
                             WHEN 'stock' THEN r->>'key' = 'main' AND v_type <> 'warehouse_to_warehouse'
                                               AND abs((r->>'delta')::double precision
                                                       - CASE v_type WHEN 'main_to_warehouse' THEN -v_quantity
                                                                     ELSE v_quantity END) <= 0.0001
                             WHEN 'warehouse' THEN r->>'key' = 'warehouse:' || (r->>'warehouse_id')
                                               AND ((r->>'warehouse_id' = v_source
                                                     AND abs((r->>'delta')::double precision + v_quantity) <= 0.0001)
                                                    OR (r->>'warehouse_id' = v_destination
                                                        AND abs((r->>'delta')::double precision - v_quantity) <= 0.0001))
                             ELSE false END) THEN
    PERFORM private.v2_plan_refuse('a stock change its movement does not cause');
  END IF;
  SELECT name, barcode INTO p FROM v2_products WHERE shop_id = p_shop_id AND id = v_product;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'product % is not on the server yet', v_product USING ERRCODE = 'P0002';
  END IF;
  FOREACH v_warehouse IN ARRAY array_remove(ARRAY[v_source, v_destination], NULL) LOOP
    -- Locked, so an emptiness check of a warehouse cannot interleave.
    PERFORM 1 FROM v2_warehouses WHERE shop_id = p_shop_id AND id = v_warehouse FOR SHARE;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'warehouse % is not on the server yet', v_warehouse USING ERRCODE = 'P0002';
    END IF;
  END LOOP;

  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, source_warehouse_id,
                                  destination_type, destination_warehouse_id, quantity, product_name_snapshot,
                                  barcode_snapshot, note, created_by, warehouse_id, operation_id, device_id)
  VALUES (m->>'id', p_shop_id, v_product, v_type, CASE WHEN v_source IS NULL THEN 'main' ELSE 'warehouse' END,
          v_source, CASE WHEN v_destination IS NULL THEN 'main' ELSE 'warehouse' END, v_destination, v_quantity,
          coalesce(p.name, ''), CASE WHEN NOT v_adds THEN p.barcode END, m->>'note', auth.uid()::text,
          coalesce(v_destination, v_source), p_operation_id, p_device_id)
  ON CONFLICT DO NOTHING;
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, p_plan->'rows');
END
$$;

-- A step of a repair job. p_plan {"step": save | part | deliver | delete, "job_id",
-- "job" (its map form), "old_deposit" (save), "part" {"product_id", "name",
-- "price"} (part), "invoice" and "items" (deliver), "rows"}. The job decides its
-- one drawer row: a save's is the deposit's change, a delivery's the price left
-- after the deposit, a deletion's the deposit paid back; stock rows are one unit
-- each, into the job for a part, back from its parts for a save or a deletion.
-- The step runs once: a replay of it books nothing and answers as applied.
CREATE FUNCTION public.v2_book_repair(
  p_shop_id text, p_operation_id text, p_device_id text, p_context jsonb, p_plan jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_step text := p_plan->>'step';
  v_doc text := nullif(trim(coalesce(p_plan->>'job_id', '')), '');
  v_job jsonb := coalesce(p_plan->'job', '{}'::jsonb);
  v_total double precision := coalesce((p_plan->'job'->>'total_price')::double precision, 0);
  v_deposit double precision := coalesce((p_plan->'job'->>'deposit')::double precision, 0);
  v_rows jsonb := coalesce(p_plan->'rows', '[]'::jsonb);
  v_cash double precision;
  v_units integer;
  v_unit_sign double precision;
  v_invoice_doc text;
  v_invoice jsonb := coalesce(p_plan->'invoice', '{}'::jsonb);
  s record;
  j v2_maintenance_jobs;
  p record;
BEGIN
  IF v_doc IS NULL OR coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'job and operation ids are required' USING ERRCODE = '22023';
  END IF;
  IF v_step IS NULL OR v_step NOT IN ('save', 'part', 'deliver', 'delete') THEN
    RAISE EXCEPTION 'unknown repair step %', v_step USING ERRCODE = '22023';
  END IF;
  -- A save's rights follow what it changes (its body checks them against the stored job).
  IF v_step = 'save' THEN
    PERFORM public.v2_require_shop_access(p_shop_id);
  ELSE
    PERFORM public.v2_require_action(p_shop_id, CASE v_step WHEN 'part' THEN 'maintenance.parts.add'
                                                            WHEN 'deliver' THEN 'maintenance.deliver'
                                                            ELSE 'maintenance.delete' END);
  END IF;
  -- An operation whose parts the procedures of 010 booked before runs were booked ran too.
  IF NOT private.v2_book_operation(p_shop_id, p_operation_id, p_device_id,
                                   CASE v_step WHEN 'save' THEN 'v2_upsert_maintenance'
                                               WHEN 'part' THEN 'v2_add_maintenance_part'
                                               WHEN 'deliver' THEN 'v2_deliver_maintenance'
                                               ELSE 'v2_delete_maintenance' END)
     OR EXISTS (SELECT 1 FROM private.v2_plan_rows_booked
                 WHERE shop_id = p_shop_id AND operation_id = p_operation_id AND row_key = 'line:0') THEN
    RETURN 0;
  END IF;
  SELECT * INTO j FROM v2_maintenance_jobs WHERE shop_id = p_shop_id AND (id = v_doc OR firebase_doc_id = v_doc)
   ORDER BY id = v_doc DESC LIMIT 1 FOR UPDATE;

  SELECT * INTO s FROM private.v2_plan_sums(v_rows);
  v_cash := CASE v_step WHEN 'save' THEN v_deposit - coalesce((p_plan->>'old_deposit')::double precision, 0)
                        WHEN 'deliver' THEN greatest(0, v_total - v_deposit)
                        WHEN 'delete' THEN -v_deposit
                        ELSE 0 END;
  IF NOT s.kinds <@ ARRAY['drawer', 'stock'] OR abs(s.cash - v_cash) > 0.01
     OR (SELECT count(*) FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'drawer') > 1 THEN
    PERFORM private.v2_plan_refuse('the drawer row is not what the job leaves');
  END IF;
  -- A part taken is one unit out of stock; parts back are units of the job's parts
  -- that this step takes off it.
  v_unit_sign := CASE v_step WHEN 'part' THEN -1 ELSE 1 END;
  v_units := CASE v_step
               WHEN 'part' THEN 1
               WHEN 'save' THEN coalesce(jsonb_array_length(j.used_parts), 0)
                                - coalesce(jsonb_array_length(CASE WHEN jsonb_typeof(v_job->'used_parts') = 'array'
                                                                   THEN v_job->'used_parts' END), 0)
               WHEN 'delete' THEN coalesce(jsonb_array_length(j.used_parts), 0)
               ELSE 0 END;
  IF (SELECT count(*) FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'stock')
       > greatest(v_units, 0)
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
                 WHERE r->>'kind' = 'stock'
                   AND (abs((r->>'delta')::double precision - v_unit_sign) > 0.0001
                        OR r->>'key' IS DISTINCT FROM 'line:' || (r->>'line'))) THEN
    PERFORM private.v2_plan_refuse('a stock change the job does not cause');
  END IF;
  IF abs(s.cash) > 0.01 AND v_step = 'save' THEN
    PERFORM public.v2_require_action(p_shop_id, 'maintenance.collect');
  END IF;

  IF v_step = 'save' THEN
    IF (SELECT count(*) FROM jsonb_array_elements(v_rows) AS x(r) WHERE r->>'kind' = 'stock') > 0 THEN
      PERFORM public.v2_require_action(p_shop_id, 'maintenance.parts.remove');
    END IF;
    -- The job's own fields and their rights; its cash and parts are the plan's rows.
    PERFORM private.v2_upsert_maintenance(p_shop_id, v_doc, p_operation_id, p_device_id, v_job, v_deposit,
                                          p_plan->>'actor_user_id', '[]'::jsonb);
  ELSIF v_step = 'part' THEN
    SELECT id, count INTO p FROM v2_products
     WHERE shop_id = p_shop_id AND (id = p_plan->'part'->>'product_id' OR firebase_doc_id = p_plan->'part'->>'product_id')
       AND NOT is_deleted
     ORDER BY id = p_plan->'part'->>'product_id' DESC LIMIT 1 FOR UPDATE;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'القطعة غير موجودة في المخزون' USING ERRCODE = 'P0001';
    END IF;
    IF coalesce(p.count, 0) < 1 THEN
      RAISE EXCEPTION 'القطعة غير متاحة حاليا' USING ERRCODE = 'P0001';
    END IF;
    IF j.id IS NULL OR j.is_deleted THEN
      RAISE EXCEPTION 'لم يتم العثور على جهاز الصيانة' USING ERRCODE = 'P0001';
    END IF;
    -- The job lists the part by the name and buy price its till took it at.
    IF coalesce(trim(p_plan->'part'->>'name'), '') = '' OR coalesce((p_plan->'part'->>'price')::double precision, -1) < 0
       OR NOT EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) AS x(r)
                       WHERE r->>'entity_id' = p_plan->'part'->>'product_id') THEN
      PERFORM private.v2_plan_refuse('the part is not the product it takes');
    END IF;
    UPDATE v2_maintenance_jobs SET used_parts = coalesce(used_parts, '[]'::jsonb) || to_jsonb(p_plan->'part'->>'name'),
           total_parts_wholesale_price = coalesce(total_parts_wholesale_price, 0)
                                         + (p_plan->'part'->>'price')::double precision,
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE id = j.id;
  ELSIF v_step = 'deliver' THEN
    v_invoice_doc := v_doc || '_maintenance_invoice';
    -- A job delivered on another till is left as it is; one deleted there was
    -- never delivered: the delivering till takes its delivery back.
    IF j.id IS NOT NULL AND j.is_deleted THEN
      IF EXISTS (SELECT 1 FROM v2_invoices WHERE shop_id = p_shop_id AND firebase_doc_id = v_invoice_doc
                    AND NOT is_deleted) THEN
        RETURN 0;
      END IF;
      RAISE EXCEPTION 'تم حذف عملية الصيانة #% على جهاز آخر، ولا يمكن تسليمها', private.v2_maintenance_serial(v_job)
        USING ERRCODE = 'MT409';
    END IF;
    IF v_invoice->>'invoice_type' IS DISTINCT FROM 'MAINTENANCE'
       OR abs(coalesce((v_invoice->>'total_amount')::double precision, 0) - v_total) > 0.01
       OR abs(coalesce((v_invoice->>'paid_amount')::double precision, 0) - v_total) > 0.01
       OR abs(coalesce((v_invoice->>'deposit')::double precision, 0) - v_deposit) > 0.01
       OR jsonb_array_length(coalesce(p_plan->'items', '[]'::jsonb)) <> 1
       OR abs(coalesce((p_plan->'items'->0->>'subtotal')::double precision, 0) - v_total) > 0.01 THEN
      PERFORM private.v2_plan_refuse('the delivery invoice is not the job''s');
    END IF;
    IF j.id IS NULL THEN
      PERFORM private.v2_maintenance_write_job(p_shop_id, v_doc, v_job, p_operation_id, p_device_id);
    END IF;
    UPDATE v2_maintenance_jobs SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE shop_id = p_shop_id AND (id = v_doc OR firebase_doc_id = v_doc);
    -- The delivery invoice keeps the id its till gave it.
    INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, customer_name, customer_phone,
                             total_amount, paid_amount, debt_amount, deposit, total_wholesale_cost, note, happened_at,
                             operation_id, device_id)
    SELECT CASE WHEN EXISTS (SELECT 1 FROM v2_invoices WHERE id = v_invoice_doc) THEN gen_random_uuid()::text
                ELSE v_invoice_doc END,
           p_shop_id, v_invoice_doc, 'MAINTENANCE', i.invoice_number, i.customer_name, i.customer_phone,
           v_total, v_total, 0, v_deposit, coalesce(i.total_wholesale_cost, 0), i.note,
           coalesce(i.happened_at, now()), p_operation_id, p_device_id
      FROM jsonb_to_record(v_invoice) AS i(invoice_number text, customer_name text, customer_phone text,
                                           total_wholesale_cost double precision, note text, happened_at timestamptz)
    ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET
      invoice_number = EXCLUDED.invoice_number, customer_name = EXCLUDED.customer_name,
      customer_phone = EXCLUDED.customer_phone, total_amount = EXCLUDED.total_amount,
      paid_amount = EXCLUDED.paid_amount, deposit = EXCLUDED.deposit,
      total_wholesale_cost = EXCLUDED.total_wholesale_cost, note = EXCLUDED.note,
      happened_at = EXCLUDED.happened_at, operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id,
      is_deleted = false, deleted_at = NULL, updated_at = now();
    INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, category_name, quantity, price_buy,
                                  price_sell, subtotal, operation_id, device_id)
    SELECT v.id || '_0', p_shop_id, v.id, it.product_name, it.category_name, coalesce(it.quantity, 1),
           coalesce(it.price_buy, 0), coalesce(it.price_sell, 0), v_total, p_operation_id, p_device_id
      FROM v2_invoices v,
           jsonb_to_record(p_plan->'items'->0) AS it(product_name text, category_name text,
                                                    quantity double precision, price_buy double precision,
                                                    price_sell double precision)
     WHERE v.shop_id = p_shop_id AND v.firebase_doc_id = v_invoice_doc
    ON CONFLICT (id) DO NOTHING;
  ELSE
    UPDATE v2_maintenance_jobs SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
           operation_id = p_operation_id, device_id = p_device_id, updated_at = now()
     WHERE shop_id = p_shop_id AND (id = v_doc OR firebase_doc_id = v_doc);
  END IF;

  PERFORM private.v2_register_movement_context(p_shop_id, p_operation_id, p_device_id, p_context);
  RETURN private.v2_book_plan_rows(p_shop_id, p_operation_id, p_device_id, v_rows);
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_book_plan_row(text, text, text, jsonb),
  public.v2_book_warehouse_move(text, text, text, jsonb, jsonb),
  public.v2_book_repair(text, text, text, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_book_warehouse_move(text, text, text, jsonb, jsonb),
  public.v2_book_repair(text, text, text, jsonb, jsonb) TO authenticated;

-- A machine's or wallet's edit reaches the server as a change of the stored row, so
-- a new one is the resource manager's alone: a member who may only edit balances
-- cannot insert one.
DROP POLICY IF EXISTS v2_machines_create_right ON public.v2_machines;
CREATE POLICY v2_machines_create_right ON public.v2_machines AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['resources.manage']))));
DROP POLICY IF EXISTS v2_wallets_create_right ON public.v2_wallets;
CREATE POLICY v2_wallets_create_right ON public.v2_wallets AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['resources.manage']))));
