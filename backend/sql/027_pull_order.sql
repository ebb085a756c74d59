-- Devices read each table in change order, (server_updated_at, id) ascending,
-- each page keyed on the last row received (the rows sharing its time with a
-- greater id, then the later times). These indexes hand out every page as one
-- range; the descending ones they replace matched no read any more.
CREATE INDEX IF NOT EXISTS v2_products_pull_key
  ON public.v2_products (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_invoices_pull_key
  ON public.v2_invoices (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_transactions_pull_key
  ON public.v2_transactions (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_customers_pull_key
  ON public.v2_customers (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_treasuries_pull_key
  ON public.v2_treasuries (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_maintenance_jobs_pull_key
  ON public.v2_maintenance_jobs (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_warehouse_product_stocks_pull_key
  ON public.v2_warehouse_product_stocks (shop_id, server_updated_at, id);
CREATE INDEX IF NOT EXISTS v2_stock_movements_pull_key
  ON public.v2_stock_movements (shop_id, server_updated_at, id);

DROP INDEX IF EXISTS public.v2_products_pull_order;
DROP INDEX IF EXISTS public.v2_transactions_pull_order;
DROP INDEX IF EXISTS public.v2_customers_pull_order;
DROP INDEX IF EXISTS public.v2_warehouse_product_stocks_pull_order;
DROP INDEX IF EXISTS public.v2_stock_movements_pull_order;
DROP INDEX IF EXISTS public.v2_treasuries_pull_order;
