-- Warehouses: the procedures the upload of warehouse work calls. Each checks that
-- the caller reaches the shop and holds the action's right. Stock moves change the
-- main count and the warehouse quantities by deltas, once per (shop, operation):
-- a replay after a lost answer changes nothing, and the movement is stored under
-- the id the device gave it, so a pulled movement meets the device's own row.

-- Operations whose stock change the server has applied.
CREATE TABLE IF NOT EXISTS public.upload_warehouse_moves_applied (
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, operation_id)
);
REVOKE ALL ON public.upload_warehouse_moves_applied FROM PUBLIC;

-- Creating a warehouse or a category is a direct insert: it needs its right too.
DROP POLICY IF EXISTS v2_warehouses_create_right ON public.v2_warehouses;
CREATE POLICY v2_warehouses_create_right ON public.v2_warehouses AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(ARRAY['warehouse.manage']))));
DROP POLICY IF EXISTS v2_warehouse_categories_create_right ON public.v2_warehouse_categories;
CREATE POLICY v2_warehouse_categories_create_right ON public.v2_warehouse_categories AS RESTRICTIVE FOR INSERT
  TO authenticated
  WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(
                ARRAY['category.create', 'warehouse.transfer', 'inventory.count']))));

-- One stock move. p_kind: add | main_to_warehouse | warehouse_to_main | warehouse_to_warehouse | remove.
-- A product the server does not hold yet is refused (its upload comes first and the move is retried).
CREATE OR REPLACE FUNCTION private.v2_apply_warehouse_move(
  p_kind text, p_shop_id text, p_product_id text, p_source_warehouse_id text, p_destination_warehouse_id text,
  p_quantity double precision, p_note text, p_created_by text, p_category_name text,
  p_operation_id text, p_device_id text, p_movement_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text;
  v_barcode text;
  v_quantity double precision := coalesce(p_quantity, 0);
  v_main double precision := 0;
  v_type text;
  v_source_type text;
  v_destination_type text;
  v_warehouse text;
  v_removed double precision;
BEGIN
  IF coalesce(trim(p_product_id), '') = '' THEN
    RAISE EXCEPTION 'product id is required' USING ERRCODE = '22023';
  END IF;
  IF p_kind <> 'remove' AND v_quantity <= 0 THEN
    RAISE EXCEPTION 'quantity must be above 0' USING ERRCODE = '22023';
  END IF;
  IF p_kind = 'warehouse_to_warehouse' AND p_source_warehouse_id = p_destination_warehouse_id THEN
    RAISE EXCEPTION 'source and destination are the same warehouse' USING ERRCODE = '22023';
  END IF;
  IF coalesce(trim(p_operation_id), '') <> '' THEN
    INSERT INTO upload_warehouse_moves_applied (shop_id, operation_id) VALUES (p_shop_id, p_operation_id)
    ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
      RETURN;
    END IF;
  END IF;
  -- Locks the warehouses taking part, so an emptiness check cannot interleave.
  PERFORM 1 FROM v2_warehouses WHERE shop_id = p_shop_id
     AND id IN (p_source_warehouse_id, p_destination_warehouse_id) FOR SHARE;
  SELECT name, barcode INTO v_name, v_barcode FROM v2_products WHERE shop_id = p_shop_id AND id = p_product_id;
  IF NOT FOUND AND p_kind <> 'remove' THEN
    RAISE EXCEPTION 'product % is not on the server yet', p_product_id USING ERRCODE = 'P0002';
  END IF;

  IF p_kind = 'remove' THEN
    -- The device sends the quantity it removed, so the change commutes with
    -- moves uploaded after it; rows queued without it remove what the server holds.
    IF p_quantity IS NULL THEN
      SELECT quantity INTO v_removed FROM v2_warehouse_product_stocks
       WHERE shop_id = p_shop_id AND warehouse_id = p_source_warehouse_id AND product_id = p_product_id
         AND NOT is_deleted FOR UPDATE;
      v_quantity := coalesce(v_removed, 0);
    END IF;
    INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, is_deleted, deleted_at,
                                             operation_id, device_id)
    VALUES (p_shop_id, p_source_warehouse_id, p_product_id, -v_quantity, abs(v_quantity) <= 0.0001,
            CASE WHEN abs(v_quantity) <= 0.0001 THEN now() END, p_operation_id, p_device_id)
    ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
      quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                      ELSE v2_warehouse_product_stocks.quantity END - v_quantity,
      is_deleted = abs(CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                            ELSE v2_warehouse_product_stocks.quantity END - v_quantity) <= 0.0001,
      deleted_at = now(), updated_at = now(),
      operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    IF v_quantity <= 0 THEN
      RETURN;
    END IF;
    v_type := 'warehouse_delete'; v_source_type := 'warehouse'; v_destination_type := 'none';
    v_warehouse := p_source_warehouse_id;
  ELSE
    IF p_kind IN ('add', 'main_to_warehouse') THEN
      v_main := -v_quantity;
      v_type := 'main_to_warehouse'; v_source_type := 'main'; v_destination_type := 'warehouse';
      v_warehouse := p_destination_warehouse_id;
    ELSIF p_kind = 'warehouse_to_main' THEN
      v_main := v_quantity;
      v_type := 'warehouse_to_main'; v_source_type := 'warehouse'; v_destination_type := 'main';
      v_warehouse := p_source_warehouse_id;
    ELSIF p_kind = 'warehouse_to_warehouse' THEN
      v_type := 'warehouse_to_warehouse'; v_source_type := 'warehouse'; v_destination_type := 'warehouse';
      v_warehouse := p_destination_warehouse_id;
    ELSE
      RAISE EXCEPTION 'unknown warehouse move %', p_kind USING ERRCODE = '22023';
    END IF;
    IF v_main <> 0 THEN
      UPDATE v2_products SET count = count + v_main, updated_at = now(),
             operation_id = p_operation_id, device_id = p_device_id
       WHERE shop_id = p_shop_id AND id = p_product_id;
    END IF;
    IF p_source_warehouse_id IS NOT NULL THEN
      INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, operation_id, device_id)
      VALUES (p_shop_id, p_source_warehouse_id, p_product_id, -v_quantity, p_operation_id, p_device_id)
      ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
        quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                        ELSE v2_warehouse_product_stocks.quantity END - v_quantity,
        is_deleted = false, deleted_at = NULL, updated_at = now(),
        operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    END IF;
    IF p_destination_warehouse_id IS NOT NULL THEN
      INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, warehouse_category_name,
                                               operation_id, device_id)
      VALUES (p_shop_id, p_destination_warehouse_id, p_product_id, v_quantity,
              nullif(trim(coalesce(p_category_name, '')), ''), p_operation_id, p_device_id)
      ON CONFLICT (shop_id, warehouse_id, product_id) DO UPDATE SET
        quantity = CASE WHEN v2_warehouse_product_stocks.is_deleted THEN 0
                        ELSE v2_warehouse_product_stocks.quantity END + v_quantity,
        warehouse_category_name = coalesce(EXCLUDED.warehouse_category_name,
                                           v2_warehouse_product_stocks.warehouse_category_name),
        is_deleted = false, deleted_at = NULL, updated_at = now(),
        operation_id = EXCLUDED.operation_id, device_id = EXCLUDED.device_id;
    END IF;
  END IF;

  INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, source_warehouse_id,
                                  destination_type, destination_warehouse_id, quantity, product_name_snapshot,
                                  barcode_snapshot, note, created_by, warehouse_id, operation_id, device_id)
  VALUES (coalesce(nullif(trim(coalesce(p_movement_id, '')), ''), gen_random_uuid()::text), p_shop_id, p_product_id,
          v_type, v_source_type, CASE WHEN v_source_type = 'warehouse' THEN p_source_warehouse_id END,
          v_destination_type, CASE WHEN v_destination_type = 'warehouse' THEN p_destination_warehouse_id END,
          v_quantity, coalesce(v_name, ''), CASE WHEN p_kind IN ('add', 'remove') THEN NULL ELSE v_barcode END,
          p_note, p_created_by, v_warehouse, p_operation_id, p_device_id)
  ON CONFLICT DO NOTHING;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_add_product_quantity_to_warehouse(
  p_shop_id text, p_product_id text, p_warehouse_id text, p_quantity double precision, p_note text DEFAULT NULL,
  p_created_by text DEFAULT NULL, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL,
  p_movement_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
  PERFORM private.v2_apply_warehouse_move('add', p_shop_id, p_product_id, NULL, p_warehouse_id, p_quantity, p_note,
                                          p_created_by, NULL, p_operation_id, p_device_id, p_movement_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_delete_product_from_warehouse(
  p_shop_id text, p_product_id text, p_warehouse_id text, p_note text DEFAULT NULL, p_created_by text DEFAULT NULL,
  p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL, p_movement_id text DEFAULT NULL,
  p_quantity double precision DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'product.delete');
  PERFORM private.v2_apply_warehouse_move('remove', p_shop_id, p_product_id, p_warehouse_id, NULL, p_quantity, p_note,
                                          p_created_by, NULL, p_operation_id, p_device_id, p_movement_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_transfer_main_to_warehouse(
  p_shop_id text, p_product_id text, p_warehouse_id text, p_quantity double precision, p_note text DEFAULT NULL,
  p_created_by text DEFAULT NULL, p_destination_category_name text DEFAULT NULL, p_operation_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL, p_movement_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.transfer');
  PERFORM private.v2_apply_warehouse_move('main_to_warehouse', p_shop_id, p_product_id, NULL, p_warehouse_id,
                                          p_quantity, p_note, p_created_by, p_destination_category_name,
                                          p_operation_id, p_device_id, p_movement_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_transfer_warehouse_to_main(
  p_shop_id text, p_product_id text, p_warehouse_id text, p_quantity double precision, p_note text DEFAULT NULL,
  p_created_by text DEFAULT NULL, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL,
  p_movement_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.transfer');
  PERFORM private.v2_apply_warehouse_move('warehouse_to_main', p_shop_id, p_product_id, p_warehouse_id, NULL,
                                          p_quantity, p_note, p_created_by, NULL, p_operation_id, p_device_id,
                                          p_movement_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_transfer_warehouse_to_warehouse(
  p_shop_id text, p_product_id text, p_source_warehouse_id text, p_destination_warehouse_id text,
  p_quantity double precision, p_note text DEFAULT NULL, p_created_by text DEFAULT NULL,
  p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL, p_movement_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.transfer');
  PERFORM private.v2_apply_warehouse_move('warehouse_to_warehouse', p_shop_id, p_product_id, p_source_warehouse_id,
                                          p_destination_warehouse_id, p_quantity, p_note, p_created_by, NULL,
                                          p_operation_id, p_device_id, p_movement_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_update_warehouse(
  p_shop_id text, p_warehouse_id text, p_name text, p_notes text DEFAULT NULL, p_operation_id text DEFAULT NULL,
  p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.manage');
  UPDATE v2_warehouses SET name = trim(p_name), notes = nullif(trim(coalesce(p_notes, '')), ''),
         is_deleted = false, deleted_at = NULL, updated_at = now(),
         operation_id = coalesce(p_operation_id, operation_id), device_id = coalesce(p_device_id, device_id)
   WHERE shop_id = p_shop_id AND id = p_warehouse_id;
END
$$;

-- Refused (WH409) while any stock row of the warehouse holds more than 0.0001.
CREATE OR REPLACE FUNCTION public.v2_delete_empty_warehouse(
  p_shop_id text, p_warehouse_id text, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.manage');
  PERFORM 1 FROM v2_warehouses WHERE shop_id = p_shop_id AND id = p_warehouse_id FOR UPDATE;
  IF EXISTS (SELECT 1 FROM v2_warehouse_product_stocks WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id
                AND NOT is_deleted AND quantity > 0.0001) THEN
    RAISE EXCEPTION 'يمكن حذف المخزن فقط إذا كان فارغًا.' USING ERRCODE = 'WH409';
  END IF;
  UPDATE v2_warehouses SET is_deleted = true, deleted_at = coalesce(deleted_at, now()), updated_at = now(),
         operation_id = coalesce(p_operation_id, operation_id), device_id = coalesce(p_device_id, device_id)
   WHERE shop_id = p_shop_id AND id = p_warehouse_id;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_add_warehouse_category(p_shop_id text, p_warehouse_id text, p_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'category.create', 'warehouse.transfer', 'inventory.count');
  IF coalesce(trim(p_name), '') = '' THEN
    RETURN;
  END IF;
  INSERT INTO v2_warehouse_categories (shop_id, warehouse_id, name) VALUES (p_shop_id, p_warehouse_id, trim(p_name))
  ON CONFLICT (shop_id, warehouse_id, name) DO UPDATE SET is_deleted = false, deleted_at = NULL, updated_at = now()
   WHERE v2_warehouse_categories.is_deleted;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_set_warehouse_stock_category(
  p_shop_id text, p_warehouse_id text, p_product_id text, p_category_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'warehouse.transfer', 'inventory.count');
  UPDATE v2_warehouse_product_stocks SET warehouse_category_name = nullif(trim(coalesce(p_category_name, '')), ''),
         updated_at = now()
   WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id AND product_id = p_product_id
     AND warehouse_category_name IS DISTINCT FROM nullif(trim(coalesce(p_category_name, '')), '');
END
$$;

CREATE OR REPLACE FUNCTION public.v2_rename_warehouse_category(
  p_shop_id text, p_warehouse_id text, p_old_name text, p_new_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'category.update');
  IF coalesce(trim(p_new_name), '') = '' OR p_old_name = p_new_name THEN
    RETURN;
  END IF;
  UPDATE v2_warehouse_categories SET name = p_new_name, updated_at = now()
   WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id AND name = p_old_name;
  UPDATE v2_warehouse_product_stocks SET warehouse_category_name = p_new_name, updated_at = now()
   WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id AND warehouse_category_name = p_old_name;
END
$$;

-- Refused (WH409) while a stock row filed under the category holds more than 0.0001.
CREATE OR REPLACE FUNCTION public.v2_delete_empty_warehouse_category(
  p_shop_id text, p_warehouse_id text, p_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'category.delete');
  PERFORM 1 FROM v2_warehouses WHERE shop_id = p_shop_id AND id = p_warehouse_id FOR UPDATE;
  IF EXISTS (SELECT 1 FROM v2_warehouse_product_stocks WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id
                AND warehouse_category_name = p_name AND NOT is_deleted AND quantity > 0.0001) THEN
    RAISE EXCEPTION 'لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا.' USING ERRCODE = 'WH409';
  END IF;
  UPDATE v2_warehouse_categories SET is_deleted = true, deleted_at = coalesce(deleted_at, now()), updated_at = now()
   WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id AND name = p_name;
  UPDATE v2_warehouse_product_stocks SET warehouse_category_name = NULL, updated_at = now()
   WHERE shop_id = p_shop_id AND warehouse_id = p_warehouse_id AND warehouse_category_name = p_name;
END
$$;

REVOKE EXECUTE ON FUNCTION
  private.v2_apply_warehouse_move(text, text, text, text, text, double precision, text, text, text, text, text, text),
  public.v2_add_product_quantity_to_warehouse(text, text, text, double precision, text, text, text, text, text),
  public.v2_delete_product_from_warehouse(text, text, text, text, text, text, text, text, double precision),
  public.v2_transfer_main_to_warehouse(text, text, text, double precision, text, text, text, text, text, text),
  public.v2_transfer_warehouse_to_main(text, text, text, double precision, text, text, text, text, text),
  public.v2_transfer_warehouse_to_warehouse(text, text, text, text, double precision, text, text, text, text, text),
  public.v2_update_warehouse(text, text, text, text, text, text),
  public.v2_delete_empty_warehouse(text, text, text, text),
  public.v2_add_warehouse_category(text, text, text),
  public.v2_set_warehouse_stock_category(text, text, text, text),
  public.v2_rename_warehouse_category(text, text, text, text),
  public.v2_delete_empty_warehouse_category(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_add_product_quantity_to_warehouse(text, text, text, double precision, text, text, text, text, text),
  public.v2_delete_product_from_warehouse(text, text, text, text, text, text, text, text, double precision),
  public.v2_transfer_main_to_warehouse(text, text, text, double precision, text, text, text, text, text, text),
  public.v2_transfer_warehouse_to_main(text, text, text, double precision, text, text, text, text, text),
  public.v2_transfer_warehouse_to_warehouse(text, text, text, text, double precision, text, text, text, text, text),
  public.v2_update_warehouse(text, text, text, text, text, text),
  public.v2_delete_empty_warehouse(text, text, text, text),
  public.v2_add_warehouse_category(text, text, text),
  public.v2_set_warehouse_stock_category(text, text, text, text),
  public.v2_rename_warehouse_category(text, text, text, text),
  public.v2_delete_empty_warehouse_category(text, text, text) TO authenticated;
