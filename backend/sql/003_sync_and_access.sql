-- Sync columns, change time, change feed and row-level access on every v2_ table.

-- A user reaches a shop they own or are an active member of.
CREATE OR REPLACE FUNCTION public.v2_user_can_access_shop(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND p_shop_id IS NOT NULL AND (
    EXISTS (SELECT 1 FROM public.v2_shops s
            WHERE s.id = p_shop_id
              AND (s.owner_id = auth.uid()::text OR s.firebase_user_id = auth.uid()::text))
    OR EXISTS (SELECT 1 FROM public.v2_shop_members m
               WHERE m.shop_id = p_shop_id AND m.user_id = auth.uid()::text AND m.is_active));
$$;

-- The same set of shops, computed once per statement: row policies compare against it
-- instead of calling the check above for every row.
CREATE OR REPLACE FUNCTION public.v2_accessible_shop_ids()
RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.v2_shops s
   WHERE s.owner_id = auth.uid()::text OR s.firebase_user_id = auth.uid()::text
  UNION
  SELECT m.shop_id FROM public.v2_shop_members m
   WHERE m.user_id = auth.uid()::text AND m.is_active;
$$;

CREATE OR REPLACE FUNCTION public.v2_touch_server_updated_at()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.server_updated_at := now();
  RETURN NEW;
END
$$;

-- Committed row changes reach the gateway's realtime feed through NOTIFY.
-- A notification holds at most 8000 bytes; larger rows are announced by key.
CREATE OR REPLACE FUNCTION public.v2_notify_change()
RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  rec jsonb := CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE to_jsonb(NEW) END;
  old jsonb := CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) END;
  msg text;
BEGIN
  msg := jsonb_build_object('schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP,
                            'commit_timestamp', now(), 'record', rec, 'old_record', old)::text;
  IF octet_length(msg) > 7900 THEN
    msg := jsonb_build_object('schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP,
             'commit_timestamp', now(),
             'record', CASE WHEN rec IS NULL THEN NULL
                            ELSE jsonb_build_object('id', rec->'id', 'shop_id', rec->'shop_id') END,
             'old_record', CASE WHEN old IS NULL THEN NULL
                            ELSE jsonb_build_object('id', old->'id', 'shop_id', old->'shop_id') END,
             'truncated', true)::text;
  END IF;
  PERFORM pg_notify('tavlem_changes', msg);
  RETURN NULL;
END
$$;

DO $$
DECLARE
  t text;
  has_shop boolean;
BEGIN
  FOR t IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
           WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relname LIKE 'v2\_%' LOOP
    EXECUTE format('ALTER TABLE public.%I
      ADD COLUMN IF NOT EXISTS operation_id text,
      ADD COLUMN IF NOT EXISTS device_id text,
      ADD COLUMN IF NOT EXISTS sync_version integer NOT NULL DEFAULT 0,
      ADD COLUMN IF NOT EXISTS server_updated_at timestamptz NOT NULL DEFAULT now(),
      ADD COLUMN IF NOT EXISTS is_deleted boolean NOT NULL DEFAULT false,
      ADD COLUMN IF NOT EXISTS deleted_at timestamptz', t);
    EXECUTE format('DROP TRIGGER IF EXISTS v2_touch_server_updated_at ON public.%I', t);
    EXECUTE format('CREATE TRIGGER v2_touch_server_updated_at BEFORE INSERT OR UPDATE ON public.%I
                    FOR EACH ROW EXECUTE FUNCTION public.v2_touch_server_updated_at()', t);
    EXECUTE format('DROP TRIGGER IF EXISTS v2_notify_change ON public.%I', t);
    EXECUTE format('CREATE TRIGGER v2_notify_change AFTER INSERT OR UPDATE OR DELETE ON public.%I
                    FOR EACH ROW EXECUTE FUNCTION public.v2_notify_change()', t);
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (server_updated_at)', t || '_server_updated_at_idx', t);
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON public.%I TO authenticated', t);

    SELECT EXISTS (SELECT 1 FROM information_schema.columns
                   WHERE table_schema = 'public' AND table_name = t AND column_name = 'shop_id') INTO has_shop;
    IF has_shop THEN
      EXECUTE format('DROP POLICY IF EXISTS v2_shop_rows ON public.%I', t);
      EXECUTE format('CREATE POLICY v2_shop_rows ON public.%I FOR ALL TO authenticated
                      USING (shop_id = ANY (ARRAY(SELECT public.v2_accessible_shop_ids())))
                      WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_accessible_shop_ids())))', t);
    END IF;
  END LOOP;
END
$$;

CREATE INDEX IF NOT EXISTS idx_v2_products_shop_active ON public.v2_products (shop_id, is_deleted, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_active ON public.v2_invoices (shop_id, is_deleted, happened_at DESC);
CREATE INDEX IF NOT EXISTS idx_v2_transactions_shop_active ON public.v2_transactions (shop_id, is_deleted, happened_at DESC);
CREATE UNIQUE INDEX IF NOT EXISTS v2_treasury_links_unique_source
  ON public.v2_treasury_links (shop_id, source_type, lower(trim(source_name))) WHERE NOT is_deleted;

-- Shops: the owner and the active members read; the owner alone creates and removes.
DROP POLICY IF EXISTS v2_shop_rows ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_read ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_create ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_update ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_delete ON public.v2_shops;
CREATE POLICY v2_shops_read ON public.v2_shops FOR SELECT TO authenticated
  USING (id = ANY (ARRAY(SELECT public.v2_accessible_shop_ids())));
CREATE POLICY v2_shops_create ON public.v2_shops FOR INSERT TO authenticated
  WITH CHECK (owner_id = auth.uid()::text);
CREATE POLICY v2_shops_update ON public.v2_shops FOR UPDATE TO authenticated
  USING (public.v2_user_can_access_shop(id)) WITH CHECK (public.v2_user_can_access_shop(id));
CREATE POLICY v2_shops_delete ON public.v2_shops FOR DELETE TO authenticated
  USING (owner_id = auth.uid()::text);

-- A member also sees their own membership rows (also inactive ones).
DROP POLICY IF EXISTS v2_shop_members_own ON public.v2_shop_members;
CREATE POLICY v2_shop_members_own ON public.v2_shop_members FOR SELECT TO authenticated
  USING (user_id = auth.uid()::text);

REVOKE EXECUTE ON FUNCTION public.v2_accessible_shop_ids() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_accessible_shop_ids() TO authenticated;

-- The update row is public reading.
DROP POLICY IF EXISTS v2_app_updates_read ON public.v2_app_updates;
CREATE POLICY v2_app_updates_read ON public.v2_app_updates FOR SELECT TO anon, authenticated USING (true);
GRANT SELECT ON public.v2_app_updates TO anon;
REVOKE INSERT, UPDATE, DELETE ON public.v2_app_updates FROM authenticated;

DO $$
BEGIN
  EXECUTE format('ALTER DATABASE %I SET timezone TO %L', current_database(), 'UTC');
EXCEPTION WHEN insufficient_privilege THEN
  NULL; -- hosted projects already run in UTC
END
$$;
