-- Procedures of the session, shop and device start-up.

CREATE OR REPLACE FUNCTION public.v2_require_shop_access(p_shop_id text)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  IF NOT public.v2_user_can_access_shop(p_shop_id) THEN
    RAISE EXCEPTION 'no access to shop %', coalesce(p_shop_id, '') USING ERRCODE = '42501';
  END IF;
END
$$;

-- The caller's shop: owned, else an active membership (owner ones first), else a new one.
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
   WHERE (owner_id = uid OR firebase_user_id = uid) AND NOT is_deleted
   ORDER BY created_at LIMIT 1;
  IF found_id IS NOT NULL THEN
    RETURN found_id;
  END IF;

  SELECT m.shop_id INTO found_id FROM v2_shop_members m
   WHERE m.user_id = uid AND m.is_active AND NOT m.is_deleted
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

-- Keeps the owner's contact details and the caller's member row current.
CREATE OR REPLACE FUNCTION public.v2_refresh_current_shop_identity(
  p_shop_id text, p_owner_email text DEFAULT NULL, p_owner_name text DEFAULT NULL,
  p_owner_phone text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uid text := auth.uid()::text;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  UPDATE v2_shops SET
    owner_email = coalesce(nullif(trim(p_owner_email), ''), owner_email),
    owner_name = coalesce(nullif(trim(p_owner_name), ''), owner_name),
    owner_phone = coalesce(nullif(trim(p_owner_phone), ''), owner_phone),
    updated_at = now()
   WHERE id = p_shop_id AND (owner_id = uid OR firebase_user_id = uid);
  UPDATE v2_shop_members SET
    email = coalesce(nullif(trim(p_owner_email), ''), email),
    display_name = coalesce(nullif(trim(p_owner_name), ''), display_name),
    phone = coalesce(nullif(trim(p_owner_phone), ''), phone),
    updated_at = now()
   WHERE shop_id = p_shop_id AND user_id = uid;
END
$$;

-- Invitations are member rows carrying the invitee's e-mail and no user yet.
CREATE OR REPLACE FUNCTION public.v2_claim_shop_memberships()
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uid text := auth.uid()::text;
  mail text := lower(trim(coalesce(auth.jwt() ->> 'email', '')));
  claimed integer;
BEGIN
  IF uid IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  IF mail = '' THEN
    RETURN 0;
  END IF;
  UPDATE v2_shop_members m SET user_id = uid, firebase_user_id = coalesce(m.firebase_user_id, uid), updated_at = now()
   WHERE lower(trim(m.email)) = mail AND m.user_id IS NULL AND m.is_active AND NOT m.is_deleted
     AND NOT EXISTS (SELECT 1 FROM v2_shop_members o WHERE o.shop_id = m.shop_id AND o.user_id = uid);
  GET DIAGNOSTICS claimed = ROW_COUNT;
  RETURN claimed;
END
$$;

-- A device is in shared mode while an active staff account of the shop allows it.
CREATE OR REPLACE FUNCTION public.v2_refresh_shared_device_modes(p_shop_id text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  UPDATE v2_devices d SET
    shared_login_enabled = EXISTS (
      SELECT 1 FROM v2_shared_device_accounts a
       WHERE a.shop_id = d.shop_id AND a.is_active AND NOT a.is_deleted
         AND d.device_id = ANY (a.allowed_device_ids)),
    updated_at = now()
   WHERE d.shop_id = p_shop_id;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_register_movement_context(
  p_shop_id text, p_operation_id text, p_device_id text DEFAULT NULL,
  p_happened_at timestamptz DEFAULT NULL, p_action text DEFAULT NULL,
  p_offset_minutes integer DEFAULT NULL, p_details jsonb DEFAULT '{}'::jsonb)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_operation_id), '') = '' THEN
    RAISE EXCEPTION 'operation id is required' USING ERRCODE = '22023';
  END IF;
  INSERT INTO v2_movement_operation_context
    (shop_id, operation_id, device_id, action, happened_at, offset_minutes, details, created_by)
  VALUES (p_shop_id, p_operation_id, p_device_id, p_action, coalesce(p_happened_at, now()),
          p_offset_minutes, coalesce(p_details, '{}'::jsonb), auth.uid()::text)
  ON CONFLICT (shop_id, operation_id) DO UPDATE SET
    device_id = EXCLUDED.device_id, action = EXCLUDED.action, happened_at = EXCLUDED.happened_at,
    offset_minutes = EXCLUDED.offset_minutes, details = EXCLUDED.details, updated_at = now();
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_ensure_current_shop(text, text, text, text, text),
  public.v2_refresh_current_shop_identity(text, text, text, text),
  public.v2_claim_shop_memberships(), public.v2_refresh_shared_device_modes(text),
  public.v2_register_movement_context(text, text, text, timestamptz, text, integer, jsonb),
  public.v2_require_shop_access(text), public.v2_user_can_access_shop(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_ensure_current_shop(text, text, text, text, text),
  public.v2_refresh_current_shop_identity(text, text, text, text),
  public.v2_claim_shop_memberships(), public.v2_refresh_shared_device_modes(text),
  public.v2_register_movement_context(text, text, text, timestamptz, text, integer, jsonb),
  public.v2_require_shop_access(text), public.v2_user_can_access_shop(text) TO authenticated;
