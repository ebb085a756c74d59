-- The settings pages' writes: the owner's team and shared-device staff accounts,
-- the shop's name and the deletion of all its data. Each checks its caller.

-- Team rows: only the owner adds, changes or removes members (any user id may be
-- added, the added user reaches the shop at once). A member may only leave: set its
-- own non-owner membership inactive. Members keep reading what staff sign-in needs.
DROP POLICY IF EXISTS v2_shop_members_create ON public.v2_shop_members;
DROP POLICY IF EXISTS v2_shop_members_update ON public.v2_shop_members;
DROP POLICY IF EXISTS v2_shop_members_delete ON public.v2_shop_members;
CREATE POLICY v2_shop_members_create ON public.v2_shop_members AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_owns_shop(shop_id) AND NOT is_owner
              AND (firebase_user_id IS NULL OR firebase_user_id = user_id));
CREATE POLICY v2_shop_members_update ON public.v2_shop_members AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_owns_shop(shop_id) OR (user_id = auth.uid()::text AND NOT is_owner))
  WITH CHECK (public.v2_user_owns_shop(shop_id) OR (user_id = auth.uid()::text AND NOT is_owner AND NOT is_active));
CREATE POLICY v2_shop_members_delete ON public.v2_shop_members AS RESTRICTIVE FOR DELETE TO authenticated
  USING (public.v2_user_owns_shop(shop_id) AND NOT is_owner);

-- A membership the owner adds for another user id gives that user the shop at once,
-- but never becomes the shop a user's device falls back to: only a user's own shop
-- or a membership it took itself (an e-mail invitation it claimed) does.
ALTER TABLE public.v2_shop_members ADD COLUMN IF NOT EXISTS added_by_owner boolean NOT NULL DEFAULT false;
CREATE OR REPLACE FUNCTION public.v2_mark_member_added_by_owner()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') AND NEW.user_id IS NOT NULL AND NEW.user_id IS DISTINCT FROM auth.uid()::text THEN
    NEW.added_by_owner := true;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_mark_member_added_by_owner ON public.v2_shop_members;
CREATE TRIGGER v2_mark_member_added_by_owner BEFORE INSERT ON public.v2_shop_members
  FOR EACH ROW EXECUTE FUNCTION public.v2_mark_member_added_by_owner();

-- The caller's shop: owned, else a membership it took itself, else a new shop of its own.
CREATE OR REPLACE FUNCTION public.v2_ensure_current_shop(
  p_firebase_user_id text, p_shop_name text DEFAULT NULL, p_owner_email text DEFAULT NULL,
  p_owner_name text DEFAULT NULL, p_owner_phone text DEFAULT NULL)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uid text := auth.uid()::text;
  found_id text;
  owner_label text;
BEGIN
  IF uid IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_firebase_user_id IS NOT NULL AND p_firebase_user_id <> uid THEN
    RAISE EXCEPTION 'a shop can only be ensured for the signed-in user' USING ERRCODE = '42501';
  END IF;

  SELECT id INTO found_id FROM v2_shops
   WHERE (owner_id = uid OR (owner_id IS NULL AND firebase_user_id = uid)) AND NOT is_deleted
   ORDER BY created_at LIMIT 1;
  IF found_id IS NOT NULL THEN
    RETURN found_id;
  END IF;

  SELECT m.shop_id INTO found_id FROM v2_shop_members m
   WHERE m.user_id = uid AND m.is_active AND NOT m.is_deleted AND NOT m.added_by_owner
   ORDER BY m.is_owner DESC, m.created_at LIMIT 1;
  IF found_id IS NOT NULL THEN
    RETURN found_id;
  END IF;

  owner_label := coalesce(nullif(trim(p_owner_name), ''), nullif(trim(p_owner_email), ''), 'Owner');
  INSERT INTO v2_shops (owner_id, firebase_user_id, shop_name, owner_email, owner_name, owner_phone)
  VALUES (uid, uid, coalesce(nullif(trim(p_shop_name), ''), 'اسم المحل'),
          nullif(trim(p_owner_email), ''), owner_label, nullif(trim(p_owner_phone), ''))
  RETURNING id INTO found_id;
  INSERT INTO v2_shop_members (shop_id, user_id, firebase_user_id, display_name, email, phone,
                               role, p_home, p_history, p_maint, p_inv, p_trans, p_stats, is_owner, is_active)
  VALUES (found_id, uid, uid, owner_label, nullif(trim(p_owner_email), ''), nullif(trim(p_owner_phone), ''),
          'owner', true, true, true, true, true, true, true, true);
  RETURN found_id;
END
$$;

-- The leaving member's own row stays visible to the statement that deactivates it.
DROP POLICY IF EXISTS v2_shop_members_leave ON public.v2_shop_members;
CREATE POLICY v2_shop_members_leave ON public.v2_shop_members FOR UPDATE TO authenticated
  USING (user_id = auth.uid()::text AND NOT is_owner)
  WITH CHECK (user_id = auth.uid()::text AND NOT is_owner AND NOT is_active);

-- A member who is not the owner changes nothing of its row but is_active (to false).
CREATE OR REPLACE FUNCTION public.v2_member_may_only_leave()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') AND NOT public.v2_user_owns_shop(OLD.shop_id) THEN
    IF NEW.is_active OR (to_jsonb(NEW) - 'is_active' - 'updated_at' - 'server_updated_at')
                          IS DISTINCT FROM (to_jsonb(OLD) - 'is_active' - 'updated_at' - 'server_updated_at') THEN
      RAISE EXCEPTION 'لا يمكنك تعديل عضوية فريق العمل إلا بالمغادرة' USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_member_may_only_leave ON public.v2_shop_members;
CREATE TRIGGER v2_member_may_only_leave BEFORE UPDATE ON public.v2_shop_members
  FOR EACH ROW EXECUTE FUNCTION public.v2_member_may_only_leave();

-- Shared-device staff accounts: written by the shop's owner alone.
DROP POLICY IF EXISTS v2_shared_device_accounts_create ON public.v2_shared_device_accounts;
DROP POLICY IF EXISTS v2_shared_device_accounts_update ON public.v2_shared_device_accounts;
DROP POLICY IF EXISTS v2_shared_device_accounts_delete ON public.v2_shared_device_accounts;
CREATE POLICY v2_shared_device_accounts_create ON public.v2_shared_device_accounts AS RESTRICTIVE FOR INSERT
  TO authenticated WITH CHECK (public.v2_user_owns_shop(shop_id));
CREATE POLICY v2_shared_device_accounts_update ON public.v2_shared_device_accounts AS RESTRICTIVE FOR UPDATE
  TO authenticated USING (public.v2_user_owns_shop(shop_id)) WITH CHECK (public.v2_user_owns_shop(shop_id));
CREATE POLICY v2_shared_device_accounts_delete ON public.v2_shared_device_accounts AS RESTRICTIVE FOR DELETE
  TO authenticated USING (public.v2_user_owns_shop(shop_id));

-- The primary internal manager stays active, stays the primary manager and is
-- allowed on every device that another active account of the shop enables; no
-- other account is enabled before the shop has an active primary manager.
CREATE OR REPLACE FUNCTION public.v2_keep_primary_manager()
RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  primary_devices text[];
BEGIN
  -- Client statements only; procedures and fixtures keep their own rules.
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND OLD.is_primary_manager AND (NOT NEW.is_active OR NOT NEW.is_primary_manager OR NEW.is_deleted) THEN
    RAISE EXCEPTION 'MANAGER_REQUIRED: the primary manager stays active' USING ERRCODE = 'P0001';
  END IF;
  IF NEW.is_primary_manager THEN
    IF EXISTS (SELECT 1 FROM public.v2_shared_device_accounts a, unnest(a.allowed_device_ids) d
                WHERE a.shop_id = NEW.shop_id AND a.id <> NEW.id AND a.is_active AND NOT a.is_deleted
                  AND NOT d = ANY (NEW.allowed_device_ids)) THEN
      RAISE EXCEPTION 'MANAGER_REQUIRED: the primary manager must be allowed on the enabled devices' USING ERRCODE = 'P0001';
    END IF;
  ELSIF NEW.is_active AND NOT NEW.is_deleted AND cardinality(NEW.allowed_device_ids) > 0 THEN
    SELECT a.allowed_device_ids INTO primary_devices FROM public.v2_shared_device_accounts a
     WHERE a.shop_id = NEW.shop_id AND a.is_primary_manager AND a.is_active AND NOT a.is_deleted;
    IF primary_devices IS NULL OR NOT NEW.allowed_device_ids <@ primary_devices THEN
      RAISE EXCEPTION 'MANAGER_REQUIRED: an active primary manager must be allowed on these devices' USING ERRCODE = 'P0001';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_keep_primary_manager ON public.v2_shared_device_accounts;
CREATE TRIGGER v2_keep_primary_manager BEFORE INSERT OR UPDATE ON public.v2_shared_device_accounts
  FOR EACH ROW EXECUTE FUNCTION public.v2_keep_primary_manager();

-- Renaming and deleting the shop's data: the owner, or a manager or admin member.
CREATE OR REPLACE FUNCTION public.v2_require_shop_manager(p_shop_id text)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT public.v2_user_manages_team(p_shop_id) THEN
    RAISE EXCEPTION 'تغيير اسم المحل وحذف بياناته متاحان لمالك المحل أو المدير فقط' USING ERRCODE = '42501';
  END IF;
END
$$;

-- Shop rows are owner-only, so the rename runs with the definer's rights after its check.
CREATE OR REPLACE FUNCTION public.v2_update_shop_name(p_shop_id text, p_shop_name text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  stored text;
BEGIN
  PERFORM public.v2_require_shop_manager(p_shop_id);
  UPDATE v2_shops SET shop_name = coalesce(nullif(btrim(p_shop_name), ''), 'اسم المحل'), updated_at = now()
   WHERE id = p_shop_id RETURNING shop_name INTO stored;
  RETURN stored;
END
$$;

-- Removes a member from the owner's team; true when a row went.
CREATE OR REPLACE FUNCTION public.v2_delete_shop_member(p_shop_id text, p_member_id text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  removed integer;
BEGIN
  IF NOT public.v2_user_owns_shop(p_shop_id) THEN
    RAISE EXCEPTION 'ليست لديك صلاحية إدارة فريق هذا المحل' USING ERRCODE = '42501';
  END IF;
  DELETE FROM v2_shop_members WHERE id = p_member_id AND shop_id = p_shop_id AND NOT is_owner;
  GET DIAGNOSTICS removed = ROW_COUNT;
  RETURN removed > 0;
END
$$;

-- Deletes the shop's business rows in one transaction, children before parents;
-- any failure leaves every row. Followed tables keep soft-deleted rows.
CREATE OR REPLACE FUNCTION public.v2_delete_shop_data(p_shop_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_manager(p_shop_id);
  DELETE FROM v2_cash_audits WHERE shop_id = p_shop_id;
  DELETE FROM v2_invoice_items WHERE shop_id = p_shop_id;
  DELETE FROM v2_invoices WHERE shop_id = p_shop_id;
  DELETE FROM v2_transactions WHERE shop_id = p_shop_id;
  DELETE FROM v2_maintenance_jobs WHERE shop_id = p_shop_id;
  DELETE FROM v2_products WHERE shop_id = p_shop_id;
  DELETE FROM v2_categories WHERE shop_id = p_shop_id;
  DELETE FROM v2_customers WHERE shop_id = p_shop_id;
  DELETE FROM v2_wallets WHERE shop_id = p_shop_id;
  DELETE FROM v2_machines WHERE shop_id = p_shop_id;
  DELETE FROM v2_treasuries WHERE shop_id = p_shop_id;
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_require_shop_manager(text), public.v2_update_shop_name(text, text),
  public.v2_delete_shop_member(text, text), public.v2_delete_shop_data(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_update_shop_name(text, text), public.v2_delete_shop_member(text, text),
  public.v2_delete_shop_data(text) TO authenticated;
