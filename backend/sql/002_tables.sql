-- The shop's tables. Ids are text; every row but a shop's own carries shop_id.
-- The sync columns, change-time trigger, change feed and access rules are
-- added to every v2_ table in 003.

CREATE TABLE IF NOT EXISTS public.v2_shops (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  firebase_user_id text CONSTRAINT v2_shops_firebase_user_id_key UNIQUE,
  owner_id text,
  shop_name text NOT NULL DEFAULT 'My Shop',
  owner_email text,
  owner_name text,
  owner_phone text,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS idx_v2_shops_owner ON public.v2_shops (owner_id);

CREATE TABLE IF NOT EXISTS public.v2_shop_members (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL REFERENCES public.v2_shops (id) ON DELETE CASCADE,
  user_id text,
  firebase_user_id text,
  boss_firebase_user_id text,
  display_name text,
  email text,
  phone text,
  role text NOT NULL DEFAULT 'cashier',
  p_home boolean NOT NULL DEFAULT true,
  p_history boolean NOT NULL DEFAULT false,
  p_maint boolean NOT NULL DEFAULT false,
  p_inv boolean NOT NULL DEFAULT false,
  p_trans boolean NOT NULL DEFAULT false,
  p_stats boolean NOT NULL DEFAULT false,
  is_owner boolean NOT NULL DEFAULT false,
  is_active boolean NOT NULL DEFAULT true,
  permissions jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_shop_members_shop_id_user_id_key UNIQUE (shop_id, user_id),
  CONSTRAINT v2_shop_members_shop_id_firebase_user_id_key UNIQUE (shop_id, firebase_user_id)
);
CREATE INDEX IF NOT EXISTS idx_v2_shop_members_user ON public.v2_shop_members (user_id, is_active);

CREATE TABLE IF NOT EXISTS public.v2_shared_device_accounts (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  display_name text NOT NULL,
  username text NOT NULL,
  username_normalized text NOT NULL,
  password_salt text NOT NULL,
  password_hash text NOT NULL,
  password_iterations integer NOT NULL DEFAULT 120000,
  role text NOT NULL DEFAULT 'employee',
  is_primary_manager boolean NOT NULL DEFAULT false,
  p_home boolean NOT NULL DEFAULT true,
  p_history boolean NOT NULL DEFAULT false,
  p_maint boolean NOT NULL DEFAULT false,
  p_inv boolean NOT NULL DEFAULT false,
  p_trans boolean NOT NULL DEFAULT false,
  p_stats boolean NOT NULL DEFAULT false,
  permissions jsonb NOT NULL DEFAULT '{}'::jsonb,
  allowed_device_ids text[] NOT NULL DEFAULT '{}',
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_shared_device_accounts_shop_username_key UNIQUE (shop_id, username_normalized)
);
CREATE UNIQUE INDEX IF NOT EXISTS v2_shared_device_accounts_one_primary_manager
  ON public.v2_shared_device_accounts (shop_id) WHERE is_primary_manager;

CREATE TABLE IF NOT EXISTS public.v2_devices (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  device_id text NOT NULL,
  device_name text,
  platform text,
  app_version text,
  shared_login_enabled boolean NOT NULL DEFAULT false,
  last_seen_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_devices_shop_id_device_id_key UNIQUE (shop_id, device_id)
);

CREATE TABLE IF NOT EXISTS public.v2_shop_settings (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL CONSTRAINT v2_shop_settings_shop_id_key UNIQUE,
  settings jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_app_updates (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  is_active boolean NOT NULL DEFAULT false,
  latest_version text NOT NULL DEFAULT '1.0.49',
  latest_build integer NOT NULL DEFAULT 49,
  min_required_build integer NOT NULL DEFAULT 0,
  title text NOT NULL DEFAULT 'يوجد تحديث جديد',
  message text NOT NULL DEFAULT 'يتوفر إصدار أحدث من تطبيق Tavlem.',
  download_url text NOT NULL DEFAULT '',
  android_download_url text NOT NULL DEFAULT '',
  windows_download_url text NOT NULL DEFAULT '',
  android_file_size_mb double precision NOT NULL DEFAULT 0,
  windows_file_size_mb double precision NOT NULL DEFAULT 0,
  force_update boolean NOT NULL DEFAULT false,
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_categories (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_categories_shop_id_name_key UNIQUE (shop_id, name),
  CONSTRAINT v2_categories_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_products (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  category_name text NOT NULL DEFAULT '',
  classification_name text,
  group_name text,
  price_buy double precision NOT NULL DEFAULT 0,
  price_wholesale double precision,
  price_sell double precision NOT NULL DEFAULT 0,
  count double precision NOT NULL DEFAULT 0,
  barcode text,
  is_active boolean NOT NULL DEFAULT true,
  main_visible boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_products_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_v2_products_shop_barcode_unique_nonempty
  ON public.v2_products (shop_id, lower(trim(barcode)))
  WHERE barcode IS NOT NULL AND length(trim(barcode)) > 0;

CREATE TABLE IF NOT EXISTS public.v2_customers (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  phone text,
  address text,
  note text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_customers_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_transactions (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  transaction_type text,
  title text,
  description text,
  amount double precision NOT NULL DEFAULT 0,
  wallet_id text,
  machine_id text,
  payment_method text,
  reference_number text,
  happened_at timestamptz,
  debt_type text,
  note text,
  person_name text,
  reason text,
  invoice_id text,
  customer_id text,
  is_archived boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_transactions_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_installments (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  user_id text,
  device_name text NOT NULL DEFAULT '',
  imei text,
  customer_id text,
  customer_name text NOT NULL DEFAULT '',
  customer_phone text,
  financier_id text,
  financier_name text NOT NULL DEFAULT '',
  financier_phone text,
  total_amount double precision NOT NULL DEFAULT 0,
  down_payment double precision NOT NULL DEFAULT 0,
  interest_enabled boolean NOT NULL DEFAULT false,
  interest_rate double precision NOT NULL DEFAULT 0,
  interest_amount double precision NOT NULL DEFAULT 0,
  financed_amount double precision NOT NULL DEFAULT 0,
  installment_value double precision NOT NULL DEFAULT 0,
  months_count integer NOT NULL DEFAULT 0,
  collection_day integer NOT NULL DEFAULT 1,
  notes text,
  collection_type text NOT NULL DEFAULT 'SHOP',
  is_completed boolean NOT NULL DEFAULT false,
  payments jsonb NOT NULL DEFAULT '[]'::jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_machines (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  balance double precision NOT NULL DEFAULT 0,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_machines_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_wallets (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  name text NOT NULL,
  current_balance double precision NOT NULL DEFAULT 0,
  daily_usage double precision NOT NULL DEFAULT 0,
  monthly_usage double precision NOT NULL DEFAULT 0,
  max_daily_limit double precision NOT NULL DEFAULT 60000,
  max_monthly_limit double precision NOT NULL DEFAULT 200000,
  last_update_day text,
  last_update_month text,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_wallets_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_treasuries (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  title text,
  note text,
  amount double precision NOT NULL DEFAULT 0,
  type text,
  happened_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_treasuries_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_treasury_links (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  treasury_id text NOT NULL,
  source_type text NOT NULL,
  source_id text,
  source_name text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_cash_audits (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  created_by text,
  created_by_email text,
  cashier_system_amount double precision NOT NULL DEFAULT 0,
  cashier_actual_amount double precision NOT NULL DEFAULT 0,
  cashier_difference double precision NOT NULL DEFAULT 0,
  machines_system_total double precision NOT NULL DEFAULT 0,
  machines_actual_total double precision NOT NULL DEFAULT 0,
  machines_difference double precision NOT NULL DEFAULT 0,
  wallets_system_total double precision NOT NULL DEFAULT 0,
  wallets_actual_total double precision NOT NULL DEFAULT 0,
  wallets_difference double precision NOT NULL DEFAULT 0,
  total_system double precision NOT NULL DEFAULT 0,
  total_actual double precision NOT NULL DEFAULT 0,
  total_difference double precision NOT NULL DEFAULT 0,
  details jsonb NOT NULL DEFAULT '{}'::jsonb,
  note text,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_invoices (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  member_id text,
  firebase_doc_id text,
  invoice_type text NOT NULL DEFAULT 'SALE',
  invoice_number text,
  customer_name text,
  customer_phone text,
  supplier_name text,
  total_amount double precision NOT NULL DEFAULT 0,
  paid_amount double precision NOT NULL DEFAULT 0,
  debt_amount double precision NOT NULL DEFAULT 0,
  discount double precision NOT NULL DEFAULT 0,
  deposit double precision NOT NULL DEFAULT 0,
  total_wholesale_cost double precision NOT NULL DEFAULT 0,
  payment_method text,
  note text,
  has_return boolean NOT NULL DEFAULT false,
  happened_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_invoices_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_invoice_items (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  invoice_id text NOT NULL REFERENCES public.v2_invoices (id) ON DELETE CASCADE,
  product_id text,
  firebase_product_doc_id text,
  product_name text NOT NULL,
  category_name text,
  quantity double precision NOT NULL DEFAULT 1,
  price_buy double precision NOT NULL DEFAULT 0,
  price_sell double precision NOT NULL DEFAULT 0,
  pricing_tier text,
  action_type text,
  subtotal double precision NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS idx_v2_invoice_items_invoice ON public.v2_invoice_items (invoice_id);

CREATE TABLE IF NOT EXISTS public.v2_maintenance_jobs (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  firebase_doc_id text,
  serial_number text,
  customer_name text,
  customer_phone text,
  device_model text,
  problem text,
  password text,
  is_pattern boolean NOT NULL DEFAULT false,
  status text NOT NULL DEFAULT 'REPAIRING',
  total_price double precision NOT NULL DEFAULT 0,
  deposit double precision NOT NULL DEFAULT 0,
  delivery_date text,
  has_case boolean NOT NULL DEFAULT false,
  has_memory boolean NOT NULL DEFAULT false,
  sim_count integer NOT NULL DEFAULT 0,
  used_parts jsonb NOT NULL DEFAULT '[]'::jsonb,
  note text,
  total_parts_wholesale_price double precision NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_maintenance_jobs_shop_id_firebase_doc_id_key UNIQUE (shop_id, firebase_doc_id)
);

CREATE TABLE IF NOT EXISTS public.v2_warehouses (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  name text NOT NULL,
  notes text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_warehouses_shop_name_unique UNIQUE (shop_id, name)
);

CREATE TABLE IF NOT EXISTS public.v2_warehouse_categories (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  warehouse_id text NOT NULL,
  name text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_warehouse_categories_unique UNIQUE (warehouse_id, name)
);

CREATE TABLE IF NOT EXISTS public.v2_warehouse_product_stocks (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  warehouse_id text NOT NULL,
  product_id text NOT NULL,
  quantity double precision NOT NULL DEFAULT 0,
  warehouse_category_name text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_warehouse_stock_unique UNIQUE (warehouse_id, product_id)
);

CREATE TABLE IF NOT EXISTS public.v2_warehouse_product_counts (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  warehouse_id text NOT NULL,
  product_id text NOT NULL,
  count double precision NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_warehouse_product_counts_shop_id_warehouse_id_product_id_key UNIQUE (shop_id, warehouse_id, product_id)
);

CREATE TABLE IF NOT EXISTS public.v2_stock_movements (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  product_id text,
  movement_type text NOT NULL,
  source_type text NOT NULL DEFAULT 'none',
  source_warehouse_id text,
  destination_type text NOT NULL DEFAULT 'none',
  destination_warehouse_id text,
  quantity double precision NOT NULL,
  product_name_snapshot text,
  barcode_snapshot text,
  note text,
  created_by text,
  warehouse_id text,
  quantity_delta double precision NOT NULL DEFAULT 0,
  reference_table text,
  reference_id text,
  operation_id text,
  device_id text,
  happened_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT ux_v2_stock_movements_operation UNIQUE (shop_id, operation_id, movement_type, product_id, warehouse_id)
);

CREATE TABLE IF NOT EXISTS public.v2_audit_logs (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  entity text NOT NULL,
  entity_id text NOT NULL,
  action text NOT NULL,
  summary text,
  actor_user_id text,
  auth_user_id text,
  actor_member_id text,
  actor_name text,
  actor_email text,
  actor_role text,
  details jsonb,
  happened_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_happened ON public.v2_audit_logs (shop_id, happened_at DESC);

CREATE TABLE IF NOT EXISTS public.v2_operations (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  device_id text NOT NULL,
  entity text NOT NULL,
  action text NOT NULL,
  payload jsonb NOT NULL DEFAULT '{}'::jsonb,
  status text NOT NULL DEFAULT 'applied',
  error_message text,
  created_at timestamptz NOT NULL DEFAULT now(),
  applied_at timestamptz,
  CONSTRAINT v2_operations_shop_id_operation_id_key UNIQUE (shop_id, operation_id)
);

CREATE TABLE IF NOT EXISTS public.v2_sync_conflicts (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  entity text NOT NULL,
  entity_id text NOT NULL,
  operation_id text NOT NULL,
  device_id text NOT NULL,
  local_payload jsonb NOT NULL DEFAULT '{}'::jsonb,
  server_payload jsonb NOT NULL DEFAULT '{}'::jsonb,
  conflict_type text NOT NULL DEFAULT 'server_changed_while_offline',
  status text NOT NULL DEFAULT 'needs_review',
  created_at timestamptz NOT NULL DEFAULT now(),
  resolved_at timestamptz,
  resolved_by text
);

-- What the upload said about each operation before its writes.
CREATE TABLE IF NOT EXISTS public.v2_movement_operation_context (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  shop_id text NOT NULL,
  operation_id text NOT NULL,
  device_id text,
  action text,
  happened_at timestamptz,
  offset_minutes integer,
  details jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_by text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT v2_movement_operation_context_shop_operation_key UNIQUE (shop_id, operation_id)
);
