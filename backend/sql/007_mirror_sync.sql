-- What devices that follow the server need of it.

-- Rows that devices follow by a cursor on the change time are never removed:
-- a device that was offline must still learn that a debt entry or a customer
-- is gone, so a removal becomes a soft delete with a new change time.

CREATE OR REPLACE FUNCTION public.v2_soft_delete_instead()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('UPDATE %I.%I SET is_deleted = true, deleted_at = coalesce(deleted_at, now()) WHERE shop_id = $1 AND id = $2',
                 TG_TABLE_SCHEMA, TG_TABLE_NAME)
    USING OLD.shop_id, OLD.id;
  RETURN NULL;
END
$$;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['v2_transactions', 'v2_customers'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS v2_soft_delete_instead ON public.%I', t);
    EXECUTE format('CREATE TRIGGER v2_soft_delete_instead BEFORE DELETE ON public.%I
                    FOR EACH ROW EXECUTE FUNCTION public.v2_soft_delete_instead()', t);
  END LOOP;
END
$$;

-- The permanent deletion of a customer keeps its tombstone (no upload may bring
-- the customer back) and soft-deletes the row, stamped with the operation. This is
-- the worker behind the public procedure, which checks the caller's right first.
CREATE OR REPLACE FUNCTION private.v2_delete_customer_permanently(
  p_shop_id text, p_customer_id text, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  c record;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  SELECT id, firebase_doc_id, name INTO c FROM v2_customers WHERE shop_id = p_shop_id AND id = p_customer_id;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  INSERT INTO upload_customer_tombstones (shop_id, customer_id, firebase_doc_id, name)
  VALUES (p_shop_id, c.id, c.firebase_doc_id, c.name)
  ON CONFLICT (shop_id, customer_id) DO UPDATE SET deleted_at = now();
  UPDATE v2_customers
     SET is_deleted = true, deleted_at = coalesce(deleted_at, now()),
         operation_id = coalesce(p_operation_id, operation_id), device_id = coalesce(p_device_id, device_id)
   WHERE shop_id = p_shop_id AND id = p_customer_id;
END
$$;

-- Devices read whole tables page by page in these orders; without a matching
-- index every page sorts the shop's rows again.
CREATE INDEX IF NOT EXISTS v2_products_pull_order
  ON public.v2_products (shop_id, server_updated_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_transactions_pull_order
  ON public.v2_transactions (shop_id, server_updated_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_customers_pull_order
  ON public.v2_customers (shop_id, server_updated_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_invoices_pull_order
  ON public.v2_invoices (shop_id, happened_at DESC NULLS LAST, created_at DESC NULLS LAST, updated_at DESC NULLS LAST,
                        id DESC);
CREATE INDEX IF NOT EXISTS v2_invoices_change_order
  ON public.v2_invoices (shop_id, server_updated_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_treasuries_pull_order
  ON public.v2_treasuries (shop_id, created_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_warehouse_product_stocks_pull_order
  ON public.v2_warehouse_product_stocks (shop_id, server_updated_at DESC NULLS LAST, id DESC);
CREATE INDEX IF NOT EXISTS v2_stock_movements_pull_order
  ON public.v2_stock_movements (shop_id, server_updated_at DESC NULLS LAST, id DESC);
