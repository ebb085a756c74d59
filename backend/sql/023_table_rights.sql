-- Client writes held to the action rights the application needs for them; staff
-- sign-in secrets and repair unlock codes kept from those without the right to
-- them; memberships that another user wrote wait for their user's claim.

-- Memberships ------------------------------------------------------------------

-- A membership another user wrote for a user id (added_by_owner) gives that user
-- nothing until the user claims it: every access rule reads the caller's active
-- memberships through this one function.
CREATE OR REPLACE FUNCTION private.v2_caller_memberships()
RETURNS SETOF public.v2_shop_members LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT * FROM public.v2_shop_members m
   WHERE m.user_id = auth.uid()::text AND m.is_active AND NOT m.added_by_owner;
$$;
REVOKE ALL ON FUNCTION private.v2_caller_memberships() FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.v2_user_can_access_shop(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND p_shop_id IS NOT NULL AND (
    public.v2_user_owns_shop(p_shop_id)
    OR EXISTS (SELECT 1 FROM private.v2_caller_memberships() m WHERE m.shop_id = p_shop_id));
$$;

CREATE OR REPLACE FUNCTION public.v2_accessible_shop_ids()
RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.v2_shops s
   WHERE s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)
  UNION
  SELECT m.shop_id FROM private.v2_caller_memberships() m;
$$;

CREATE OR REPLACE FUNCTION public.v2_user_may_perform(p_shop_id text, p_action_key text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND p_shop_id IS NOT NULL AND (
    public.v2_user_owns_shop(p_shop_id)
    OR coalesce((SELECT public.v2_permissions_allow(to_jsonb(m), p_action_key)
                   FROM private.v2_caller_memberships() m WHERE m.shop_id = p_shop_id LIMIT 1), false));
$$;

CREATE OR REPLACE FUNCTION public.v2_shops_allowing(p_action_keys text[])
RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.v2_shops s
   WHERE s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)
  UNION
  SELECT m.shop_id FROM private.v2_caller_memberships() m
   WHERE EXISTS (SELECT 1 FROM unnest(p_action_keys) k WHERE public.v2_permissions_allow(to_jsonb(m), k));
$$;

CREATE OR REPLACE FUNCTION public.v2_user_manages_team(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT public.v2_user_owns_shop(p_shop_id) OR EXISTS (
    SELECT 1 FROM private.v2_caller_memberships() m
     WHERE m.shop_id = p_shop_id AND public.v2_permissions_full(to_jsonb(m)));
$$;

-- A client's new membership row waits for its user exactly when it names another user.
CREATE OR REPLACE FUNCTION public.v2_mark_member_added_by_owner()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') THEN
    NEW.added_by_owner := NEW.user_id IS NOT NULL AND NEW.user_id IS DISTINCT FROM auth.uid()::text;
  END IF;
  RETURN NEW;
END
$$;

-- Whether a membership waits for its user is never changed through a client.
DROP TRIGGER IF EXISTS v2_keep_identity_columns ON public.v2_shop_members;
CREATE TRIGGER v2_keep_identity_columns BEFORE UPDATE ON public.v2_shop_members
  FOR EACH ROW EXECUTE FUNCTION public.v2_keep_identity_columns('id', 'shop_id', 'user_id', 'firebase_user_id',
                                                                'added_by_owner');

-- The caller sees its own membership rows once they are its own.
DROP POLICY IF EXISTS v2_shop_members_own ON public.v2_shop_members;
CREATE POLICY v2_shop_members_own ON public.v2_shop_members FOR SELECT TO authenticated
  USING (user_id = auth.uid()::text AND NOT added_by_owner);

-- Claims the memberships waiting for the signed-in user: those written for its user
-- id, and the invitations to its e-mail. Returns how many it took.
CREATE OR REPLACE FUNCTION public.v2_claim_shop_memberships()
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uid text := auth.uid()::text;
  mail text := lower(trim(coalesce(auth.jwt() ->> 'email', '')));
  by_id integer;
  by_mail integer := 0;
BEGIN
  IF uid IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  UPDATE v2_shop_members SET added_by_owner = false, updated_at = now()
   WHERE user_id = uid AND added_by_owner AND is_active AND NOT is_deleted;
  GET DIAGNOSTICS by_id = ROW_COUNT;
  IF mail <> '' THEN
    UPDATE v2_shop_members m SET user_id = uid, firebase_user_id = coalesce(m.firebase_user_id, uid),
           added_by_owner = false, updated_at = now()
     WHERE lower(trim(m.email)) = mail AND m.user_id IS NULL AND m.is_active AND NOT m.is_deleted
       AND NOT EXISTS (SELECT 1 FROM v2_shop_members o WHERE o.shop_id = m.shop_id AND o.user_id = uid);
    GET DIAGNOSTICS by_mail = ROW_COUNT;
  END IF;
  RETURN by_id + by_mail;
END
$$;

-- Client writes ------------------------------------------------------------------

-- A shop's rows: its members read them (v2_shop_rows, 003); each table takes from
-- clients only the commands the application sends it, each behind the rights of
-- the action it serves. Tables the application writes through procedures only take
-- no client write at all; audit rows, operations and sync records are appended.
REVOKE INSERT, UPDATE, DELETE ON public.v2_shop_settings, public.v2_maintenance_jobs,
  public.v2_warehouse_product_stocks, public.v2_warehouse_product_counts, public.v2_stock_movements,
  public.v2_movement_operation_context FROM authenticated;
REVOKE UPDATE, DELETE ON public.v2_audit_logs, public.v2_operations, public.v2_sync_conflicts,
  public.v2_warehouses, public.v2_warehouse_categories FROM authenticated;
REVOKE DELETE ON public.v2_machines, public.v2_wallets, public.v2_treasuries, public.v2_treasury_links,
  public.v2_invoices FROM authenticated;
REVOKE UPDATE ON public.v2_invoice_items FROM authenticated;

-- The rights of writing an invoice header of this type. A sale needs one of the sale
-- lines' rights, and the credit right when it leaves a debt; a return paid back in cash
-- also the cash right. Repair and debt-entry invoices are written by their procedures.
CREATE OR REPLACE FUNCTION public.v2_user_may_write_invoice(p_shop_id text, p_invoice_type text,
                                                            p_paid double precision, p_debt double precision)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE
    WHEN p_invoice_type IN ('MAINTENANCE', 'TRANSACTION') THEN false
    WHEN p_invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE', 'RETURN_EXPENSE', 'PURCHASE', 'CASH_AUDIT', 'EXPENSE') THEN
      NOT EXISTS (SELECT 1 FROM unnest(public.v2_invoice_actions(p_invoice_type, p_paid, p_debt)) k
                   WHERE NOT public.v2_user_may_perform(p_shop_id, k))
    ELSE EXISTS (SELECT 1 FROM unnest(ARRAY['sale.create', 'home.machines', 'home.wallets', 'home.services']) k
                  WHERE public.v2_user_may_perform(p_shop_id, k))
         AND (abs(coalesce(p_debt, 0)) <= 0.0001 OR public.v2_user_may_perform(p_shop_id, 'sale.credit'))
  END;
$$;

-- Lines go with their invoice: written by those who may write it; removed only from a
-- cash audit, whose upload writes its lines anew.
CREATE OR REPLACE FUNCTION public.v2_user_may_write_invoice_lines(p_shop_id text, p_invoice_id text,
                                                                  p_removing boolean)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT public.v2_user_may_write_invoice(i.shop_id, i.invoice_type, i.paid_amount, i.debt_amount)
                          AND (NOT p_removing OR i.invoice_type = 'CASH_AUDIT')
                     FROM public.v2_invoices i WHERE i.shop_id = p_shop_id AND i.id = p_invoice_id), false);
$$;

-- Drawer and treasury rows: an account (ACCOUNT) is the treasury managers' and the
-- transfers'; a drawer movement (IN, OUT) comes with a sale or an expense, a drawer
-- adjustment or a transfer. Marking a row deleted is the treasury managers' alone.
CREATE OR REPLACE FUNCTION public.v2_user_may_write_treasury(p_shop_id text, p_type text, p_deleted boolean)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM unnest(CASE WHEN p_type = 'ACCOUNT' THEN ARRAY['treasury.manage', 'cash.transfer']
                                           WHEN p_type IN ('IN', 'OUT') THEN
                                             ARRAY['sale.create', 'home.machines', 'home.wallets', 'home.services',
                                                   'home.expense', 'cash.adjust', 'cash.transfer']
                                           ELSE ARRAY[]::text[] END) k
                  WHERE public.v2_user_may_perform(p_shop_id, k))
     AND (NOT coalesce(p_deleted, false) OR public.v2_user_may_perform(p_shop_id, 'treasury.manage'));
$$;

REVOKE EXECUTE ON FUNCTION public.v2_user_may_write_invoice_lines(text, text, boolean),
  public.v2_user_may_write_treasury(text, text, boolean) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_user_may_write_invoice_lines(text, text, boolean),
  public.v2_user_may_write_treasury(text, text, boolean) TO authenticated;

-- Customers are made by the customer pages and by the invoice roads that name one (a
-- credit sale, a purchase's supplier, a return's person); those roads also merge into
-- a customer of the same name another device made.
CREATE OR REPLACE FUNCTION public.v2_customer_writing_actions()
RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['customer.create', 'sale.credit', 'purchase.create', 'sale.return', 'purchase.return', 'expense.return'];
$$;

-- Tables whose writes need rights by command: a new row one of the create rights (an
-- upload's new row may meet a stored one), a change one of the edit rights, marking a
-- row deleted one of the delete rights, and a removal, where clients may remove, that.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES
      ('v2_categories', ARRAY['category.create'], ARRAY['category.update', 'category.create'], ARRAY['category.delete']),
      ('v2_customers', public.v2_customer_writing_actions(),
       ARRAY['customer.update'] || public.v2_customer_writing_actions(), ARRAY['customer.delete']),
      -- The uploads of credit sales and purchases write their debt rows; the archive flag has its own right.
      ('v2_transactions', ARRAY['sale.credit', 'purchase.create'],
       ARRAY['sale.credit', 'purchase.create', 'transaction.archive'], ARRAY['transaction.delete']),
      -- An edit of a balance alone comes as the resource's whole row.
      ('v2_machines', ARRAY['resources.manage', 'resources.balance.edit'],
       ARRAY['resources.manage', 'resources.balance.edit'], ARRAY['resources.manage']),
      ('v2_wallets', ARRAY['resources.manage', 'resources.balance.edit'],
       ARRAY['resources.manage', 'resources.balance.edit'], ARRAY['resources.manage']),
      ('v2_treasury_links', ARRAY['treasury.manage'], ARRAY['treasury.manage'], ARRAY['treasury.manage'])
    ) AS t(tbl, create_keys, edit_keys, delete_keys) LOOP
    EXECUTE format('DROP POLICY IF EXISTS %I ON public.%I', r.tbl || '_create_right', r.tbl);
    EXECUTE format('DROP POLICY IF EXISTS %I ON public.%I', r.tbl || '_edit_right', r.tbl);
    EXECUTE format('DROP POLICY IF EXISTS %I ON public.%I', r.tbl || '_delete_right', r.tbl);
    EXECUTE format('CREATE POLICY %I ON public.%I AS RESTRICTIVE FOR INSERT TO authenticated
                    WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L)))
                                AND (NOT is_deleted OR shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L)))))',
                   r.tbl || '_create_right', r.tbl, r.create_keys, r.delete_keys);
    EXECUTE format('CREATE POLICY %I ON public.%I AS RESTRICTIVE FOR UPDATE TO authenticated
                    USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L))))
                    WITH CHECK (CASE WHEN is_deleted THEN shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L)))
                                     ELSE shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L))) END)',
                   r.tbl || '_edit_right', r.tbl, r.edit_keys || r.delete_keys, r.delete_keys, r.edit_keys);
    IF has_table_privilege('authenticated', 'public.' || r.tbl, 'DELETE') THEN
      EXECUTE format('CREATE POLICY %I ON public.%I AS RESTRICTIVE FOR DELETE TO authenticated
                      USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L))))',
                     r.tbl || '_delete_right', r.tbl, r.delete_keys);
    END IF;
  END LOOP;
END
$$;

-- A deleted customer's name is given back by the same roads that make customers.
CREATE OR REPLACE FUNCTION public.v2_allow_customer_recreation(p_shop_id text, p_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, VARIADIC public.v2_customer_writing_actions());
  PERFORM private.v2_allow_customer_recreation(p_shop_id, p_name);
END
$$;

DROP POLICY IF EXISTS v2_treasuries_create_right ON public.v2_treasuries;
DROP POLICY IF EXISTS v2_treasuries_edit_right ON public.v2_treasuries;
CREATE POLICY v2_treasuries_create_right ON public.v2_treasuries AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_may_write_treasury(shop_id, type, is_deleted));
CREATE POLICY v2_treasuries_edit_right ON public.v2_treasuries AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_may_write_treasury(shop_id, type, false))
  WITH CHECK (public.v2_user_may_write_treasury(shop_id, type, is_deleted));

-- Hiding an invoice (marking it deleted) is archiving it; repair and debt-entry
-- invoices leave the history through their own procedures only.
DROP POLICY IF EXISTS v2_invoices_create_right ON public.v2_invoices;
DROP POLICY IF EXISTS v2_invoices_edit_right ON public.v2_invoices;
CREATE POLICY v2_invoices_create_right ON public.v2_invoices AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount)
              AND (NOT is_deleted OR public.v2_user_may_perform(shop_id, 'transaction.archive')));
CREATE POLICY v2_invoices_edit_right ON public.v2_invoices AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount)
         OR (invoice_type NOT IN ('MAINTENANCE', 'TRANSACTION') AND public.v2_user_may_perform(shop_id, 'transaction.archive')))
  WITH CHECK (CASE WHEN is_deleted THEN public.v2_user_may_perform(shop_id, 'transaction.archive')
                   ELSE public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount) END);

DROP POLICY IF EXISTS v2_invoice_items_create_right ON public.v2_invoice_items;
DROP POLICY IF EXISTS v2_invoice_items_delete_right ON public.v2_invoice_items;
CREATE POLICY v2_invoice_items_create_right ON public.v2_invoice_items AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_may_write_invoice_lines(shop_id, invoice_id, false));
CREATE POLICY v2_invoice_items_delete_right ON public.v2_invoice_items AS RESTRICTIVE FOR DELETE TO authenticated
  USING (public.v2_user_may_write_invoice_lines(shop_id, invoice_id, true));

-- Every member's device registers itself; devices are removed by those who manage
-- the shop's staff accounts.
DROP POLICY IF EXISTS v2_devices_delete_right ON public.v2_devices;
CREATE POLICY v2_devices_delete_right ON public.v2_devices AS RESTRICTIVE FOR DELETE TO authenticated
  USING (public.v2_user_manages_team(shop_id));

-- A removal that the table keeps as a soft delete: the caller passed the removal's
-- rules, so the marking runs with the owner's rights.
CREATE OR REPLACE FUNCTION public.v2_soft_delete_instead()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  EXECUTE format('UPDATE %I.%I SET is_deleted = true, deleted_at = coalesce(deleted_at, now()) WHERE shop_id = $1 AND id = $2',
                 TG_TABLE_SCHEMA, TG_TABLE_NAME)
    USING OLD.shop_id, OLD.id;
  RETURN NULL;
END
$$;

-- Staff sign-in secrets -------------------------------------------------------------

-- The salt and hash of each staff account live here, out of every client's reach;
-- the account row keeps both columns empty. Writing them (non-empty) through the
-- row sets the account's password, writing them empty keeps it. Failed checks
-- through the server count here, as the device counts its own.
CREATE TABLE IF NOT EXISTS private.v2_shared_device_account_secrets (
  shop_id text NOT NULL,
  account_id text NOT NULL,
  password_salt text NOT NULL,
  password_hash text NOT NULL,
  failed_attempts integer NOT NULL DEFAULT 0,
  locked_until timestamptz,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, account_id)
);

CREATE OR REPLACE FUNCTION private.v2_keep_staff_password()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    DELETE FROM private.v2_shared_device_account_secrets WHERE shop_id = OLD.shop_id AND account_id = OLD.id;
    RETURN OLD;
  END IF;
  -- An id another shop's account holds is not this shop's to set (the write then fails on it).
  IF coalesce(NEW.password_hash, '') <> ''
     AND NOT EXISTS (SELECT 1 FROM v2_shared_device_accounts a WHERE a.id = NEW.id AND a.shop_id <> NEW.shop_id) THEN
    INSERT INTO private.v2_shared_device_account_secrets (shop_id, account_id, password_salt, password_hash)
    VALUES (NEW.shop_id, NEW.id, coalesce(NEW.password_salt, ''), NEW.password_hash)
    ON CONFLICT (shop_id, account_id) DO UPDATE SET
      password_salt = EXCLUDED.password_salt, password_hash = EXCLUDED.password_hash,
      failed_attempts = 0, locked_until = NULL, updated_at = now();
  END IF;
  NEW.password_salt := '';
  NEW.password_hash := '';
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_keep_staff_password ON public.v2_shared_device_accounts;
CREATE TRIGGER v2_keep_staff_password BEFORE INSERT OR UPDATE OR DELETE ON public.v2_shared_device_accounts
  FOR EACH ROW EXECUTE FUNCTION private.v2_keep_staff_password();
-- A secret is filed under its account's shop and id, which a client never changes.
DROP TRIGGER IF EXISTS v2_keep_identity_columns ON public.v2_shared_device_accounts;
CREATE TRIGGER v2_keep_identity_columns BEFORE UPDATE ON public.v2_shared_device_accounts
  FOR EACH ROW EXECUTE FUNCTION public.v2_keep_identity_columns('id', 'shop_id');
-- Secrets stored in the rows before move out of them.
UPDATE public.v2_shared_device_accounts SET password_hash = password_hash
 WHERE password_hash <> '' OR password_salt <> '';

-- The sign-in secrets of the shop's staff accounts, for the one who manages the
-- accounts: the shop's owner (whose devices check passwords offline); nothing for
-- anyone else.
CREATE OR REPLACE FUNCTION public.v2_shared_device_account_secrets(p_shop_id text)
RETURNS TABLE (id text, password_salt text, password_hash text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT a.id, s.password_salt, s.password_hash
    FROM public.v2_shared_device_accounts a
    JOIN private.v2_shared_device_account_secrets s ON s.shop_id = a.shop_id AND s.account_id = a.id
   WHERE a.shop_id = p_shop_id AND public.v2_user_owns_shop(p_shop_id);
$$;

-- PBKDF2 with HMAC-SHA-256 (RFC 8018), its first 32-byte block: the key a staff
-- password derives. The block is XORed as four 64-bit words.
CREATE OR REPLACE FUNCTION private.v2_pbkdf2_sha256(p_password text, p_salt bytea, p_iterations integer)
RETURNS bytea LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = public, pg_temp AS $$
DECLARE
  v_key bytea := convert_to(p_password, 'UTF8');
  v_round integer;
  u bytea := hmac(p_salt || int4send(1), v_key, 'sha256');
  w1 bigint := ('x' || encode(substr(u, 1, 8), 'hex'))::bit(64)::bigint;
  w2 bigint := ('x' || encode(substr(u, 9, 8), 'hex'))::bit(64)::bigint;
  w3 bigint := ('x' || encode(substr(u, 17, 8), 'hex'))::bit(64)::bigint;
  w4 bigint := ('x' || encode(substr(u, 25, 8), 'hex'))::bit(64)::bigint;
BEGIN
  FOR v_round IN 2 .. p_iterations LOOP
    u := hmac(u, v_key, 'sha256');
    w1 := w1 # ('x' || encode(substr(u, 1, 8), 'hex'))::bit(64)::bigint;
    w2 := w2 # ('x' || encode(substr(u, 9, 8), 'hex'))::bit(64)::bigint;
    w3 := w3 # ('x' || encode(substr(u, 17, 8), 'hex'))::bit(64)::bigint;
    w4 := w4 # ('x' || encode(substr(u, 25, 8), 'hex'))::bit(64)::bigint;
  END LOOP;
  RETURN decode(lpad(to_hex(w1), 16, '0') || lpad(to_hex(w2), 16, '0') || lpad(to_hex(w3), 16, '0')
                || lpad(to_hex(w4), 16, '0'), 'hex');
END
$$;
REVOKE ALL ON FUNCTION private.v2_pbkdf2_sha256(text, bytea, integer) FROM PUBLIC;

-- Checks a staff member's password on the server, for a shared device whose user may
-- not read the secrets. False for an unknown or inactive account and a wrong password;
-- five wrong passwords in a row refuse every check of the account for 30 seconds.
CREATE OR REPLACE FUNCTION public.v2_check_shared_device_password(p_shop_id text, p_account_id text,
                                                                  p_password text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_iterations integer;
  v_secret private.v2_shared_device_account_secrets;
  v_hash bytea;
  v_salt bytea;
  v_ok boolean := false;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  SELECT a.password_iterations INTO v_iterations FROM v2_shared_device_accounts a
   WHERE a.shop_id = p_shop_id AND a.id = p_account_id AND a.is_active AND NOT a.is_deleted;
  SELECT * INTO v_secret FROM private.v2_shared_device_account_secrets s
   WHERE s.shop_id = p_shop_id AND s.account_id = p_account_id FOR UPDATE;
  IF v_iterations IS NULL OR v_secret.account_id IS NULL OR coalesce(p_password, '') = '' THEN
    RETURN false;
  END IF;
  IF v_secret.locked_until > now() THEN
    RETURN false;
  END IF;
  -- The device's own check takes the same material only: a 32-byte key from a salt of at
  -- least 16 bytes in 120000 to 1000000 rounds.
  BEGIN
    v_hash := decode(v_secret.password_hash, 'base64');
    v_salt := decode(v_secret.password_salt, 'base64');
    IF v_iterations BETWEEN 120000 AND 1000000 AND length(v_hash) = 32 AND length(v_salt) >= 16 THEN
      v_ok := private.v2_pbkdf2_sha256(p_password, v_salt, v_iterations) = v_hash;
    END IF;
  EXCEPTION WHEN invalid_parameter_value OR data_exception THEN
    v_ok := false;
  END;
  UPDATE private.v2_shared_device_account_secrets SET
    failed_attempts = CASE WHEN v_ok OR failed_attempts + 1 >= 5 THEN 0 ELSE failed_attempts + 1 END,
    locked_until = CASE WHEN NOT v_ok AND failed_attempts + 1 >= 5 THEN now() + interval '30 seconds' END
   WHERE shop_id = p_shop_id AND account_id = p_account_id;
  RETURN v_ok;
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_shared_device_account_secrets(text),
  public.v2_check_shared_device_password(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_shared_device_account_secrets(text),
  public.v2_check_shared_device_password(text, text, text) TO authenticated;

-- Repair unlock codes -------------------------------------------------------------

-- A repair job's unlock code lives here; the job row keeps its column null. A code
-- written through the row (an empty one too) replaces the stored one; null keeps it.
CREATE TABLE IF NOT EXISTS private.v2_maintenance_unlock_codes (
  shop_id text NOT NULL,
  job_id text NOT NULL,
  password text NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, job_id)
);

CREATE OR REPLACE FUNCTION private.v2_keep_unlock_code()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    DELETE FROM private.v2_maintenance_unlock_codes WHERE shop_id = OLD.shop_id AND job_id = OLD.id;
    RETURN OLD;
  END IF;
  IF NEW.password IS NOT NULL THEN
    INSERT INTO private.v2_maintenance_unlock_codes (shop_id, job_id, password)
    VALUES (NEW.shop_id, NEW.id, NEW.password)
    ON CONFLICT (shop_id, job_id) DO UPDATE SET password = EXCLUDED.password, updated_at = now();
    NEW.password := NULL;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_keep_unlock_code ON public.v2_maintenance_jobs;
CREATE TRIGGER v2_keep_unlock_code BEFORE INSERT OR UPDATE OR DELETE ON public.v2_maintenance_jobs
  FOR EACH ROW EXECUTE FUNCTION private.v2_keep_unlock_code();
UPDATE public.v2_maintenance_jobs SET password = password WHERE password IS NOT NULL;

-- The codes of the shop's jobs (all, or those named), for those the repair screen shows
-- them to: the rights to edit a job or to change its status. Nothing for anyone else.
CREATE OR REPLACE FUNCTION public.v2_maintenance_unlock_codes(p_shop_id text, p_job_ids text[] DEFAULT NULL)
RETURNS TABLE (id text, password text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT c.job_id, c.password FROM private.v2_maintenance_unlock_codes c
   WHERE c.shop_id = p_shop_id AND (p_job_ids IS NULL OR c.job_id = ANY (p_job_ids))
     AND (public.v2_user_may_perform(p_shop_id, 'maintenance.update')
          OR public.v2_user_may_perform(p_shop_id, 'maintenance.status'));
$$;
REVOKE EXECUTE ON FUNCTION public.v2_maintenance_unlock_codes(text, text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_maintenance_unlock_codes(text, text[]) TO authenticated;

-- The repair procedures see a job with its code.
CREATE OR REPLACE FUNCTION private.v2_maintenance_job(p_shop_id text, p_doc_id text)
RETURNS public.v2_maintenance_jobs LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  j v2_maintenance_jobs;
BEGIN
  SELECT * INTO j FROM v2_maintenance_jobs WHERE shop_id = p_shop_id AND (id = p_doc_id OR firebase_doc_id = p_doc_id)
   ORDER BY (id = p_doc_id) DESC LIMIT 1;
  IF j.id IS NOT NULL THEN
    SELECT c.password INTO j.password FROM private.v2_maintenance_unlock_codes c
     WHERE c.shop_id = j.shop_id AND c.job_id = j.id;
  END IF;
  RETURN j;
END
$$;

-- Intake and edit. The rights follow what changes against the stored job, as on the
-- device: a change of any kind needs one of the repair rights, the serial number and
-- the details the edit right, the deposit (stored or as the device last knew it) the
-- collect right. A caller who may not see the unlock code keeps the stored one.
CREATE OR REPLACE FUNCTION public.v2_upsert_maintenance(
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
    IF NOT (public.v2_user_may_perform(p_shop_id, 'maintenance.update')
            OR public.v2_user_may_perform(p_shop_id, 'maintenance.status')) THEN
      v_job := v_job || jsonb_build_object('password', j.password);
    END IF;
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

-- Procedures within their reach -----------------------------------------------------

-- What an upload says about its operation is written once, by the caller that first
-- registers it; its own repeats update it, another caller's leave it as it is.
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
    offset_minutes = EXCLUDED.offset_minutes, details = EXCLUDED.details, updated_at = now()
   WHERE v2_movement_operation_context.created_by = EXCLUDED.created_by;
END
$$;

-- The account a row's balance sits on, for the journal's trigger: names are looked up
-- in the row's own shop. Signed-in callers reach it for rows of their shops only.
DO $$
BEGIN
  IF to_regprocedure('private.v2_movement_account(text, jsonb)') IS NULL THEN
    ALTER FUNCTION public.v2_movement_account(text, jsonb) SET SCHEMA private;
  END IF;
END
$$;
CREATE OR REPLACE FUNCTION private.v2_movement_account(p_table text, p_row jsonb,
  OUT account_key text, OUT account_label text, OUT account_kind text, OUT unit text,
  OUT amount double precision, OUT description text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  kind text;
  id text := coalesce(btrim(p_row->>'id'), '');
  deleted boolean := coalesce((p_row->>'is_deleted')::boolean, false);
  warehouse_name text;
  product_name text;
BEGIN
  IF p_row IS NULL THEN RETURN; END IF;
  unit := 'ج.م';
  IF p_table = 'v2_treasuries' THEN
    kind := upper(coalesce(p_row->>'type', ''));
    IF kind IN ('IN', 'OUT') THEN
      account_key := 'drawer'; account_label := 'درج الكاشير'; account_kind := 'drawer';
    ELSIF kind = 'ACCOUNT' THEN
      account_key := 'treasury:' || id; account_label := coalesce(p_row->>'title', ''); account_kind := 'treasury';
    ELSE
      RETURN;
    END IF;
    amount := coalesce((p_row->>'amount')::double precision, 0);
    IF p_row->>'type' = 'OUT' THEN amount := -amount; END IF;
    description := coalesce(nullif(btrim(p_row->>'title'), ''), '');
  ELSIF p_table = 'v2_transactions' THEN
    IF coalesce(p_row->>'debt_type', '') NOT IN ('له', 'عليه') THEN RETURN; END IF;
    account_key := CASE WHEN coalesce(btrim(p_row->>'customer_id'), '') = ''
                        THEN 'person:legacy:' || coalesce(btrim(p_row->>'person_name'), '')
                        ELSE 'person:' || btrim(p_row->>'customer_id') END;
    account_label := coalesce(nullif(btrim(p_row->>'person_name'), ''), 'حساب عميل / مورد');
    account_kind := 'person';
    amount := abs(coalesce((p_row->>'amount')::double precision, 0));
    IF p_row->>'debt_type' <> 'عليه' THEN amount := -amount; END IF;
    description := coalesce(nullif(btrim(p_row->>'title'), ''), p_row->>'transaction_type', '');
  ELSIF p_table = 'v2_products' THEN
    account_key := 'stock:' || id; account_label := coalesce(p_row->>'name', ''); account_kind := 'stock';
    unit := 'وحدة';
    amount := coalesce((p_row->>'count')::double precision, 0);
    description := 'رصيد مخزون • ' || account_label;
  ELSIF p_table = 'v2_warehouse_product_stocks' THEN
    SELECT w.name INTO warehouse_name FROM v2_warehouses w
     WHERE w.shop_id = p_row->>'shop_id' AND w.id = p_row->>'warehouse_id';
    SELECT p.name INTO product_name FROM v2_products p
     WHERE p.shop_id = p_row->>'shop_id' AND p.id = p_row->>'product_id';
    account_key := 'warehouse:' || coalesce(p_row->>'warehouse_id', '') || ':' || coalesce(p_row->>'product_id', '');
    account_label := coalesce(nullif(btrim(warehouse_name), ''), 'مستودع') || ' • ' ||
                     coalesce(nullif(btrim(product_name), ''), 'صنف سابق');
    account_kind := 'warehouse'; unit := 'وحدة';
    amount := coalesce((p_row->>'quantity')::double precision, 0);
    description := 'رصيد مستودع • ' || account_label;
  ELSIF p_table = 'v2_wallets' THEN
    account_key := 'wallet:' || id; account_label := coalesce(p_row->>'name', ''); account_kind := 'wallet';
    amount := coalesce((p_row->>'current_balance')::double precision, 0);
    description := 'رصيد محفظة • ' || account_label;
  ELSIF p_table = 'v2_machines' THEN
    account_key := 'machine:' || id; account_label := coalesce(p_row->>'name', ''); account_kind := 'machine';
    amount := coalesce((p_row->>'balance')::double precision, 0);
    description := 'رصيد ماكينة • ' || account_label;
  ELSE
    RETURN;
  END IF;
  IF deleted THEN amount := 0; END IF;
END
$$;
REVOKE ALL ON FUNCTION private.v2_movement_account(text, jsonb) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.v2_movement_account(p_table text, p_row jsonb,
  OUT account_key text, OUT account_label text, OUT account_kind text, OUT unit text,
  OUT amount double precision, OUT description text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_row ->> 'shop_id');
  SELECT * INTO account_key, account_label, account_kind, unit, amount, description
    FROM private.v2_movement_account(p_table, p_row);
END
$$;
REVOKE EXECUTE ON FUNCTION public.v2_movement_account(text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_movement_account(text, jsonb) TO authenticated;

-- The journal's trigger reads the accounts without a caller's check: it writes for
-- every writer, procedures and migrations included.
CREATE OR REPLACE FUNCTION public.v2_movement_journal_record()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  before_row jsonb := CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) END;
  after_row jsonb := CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE to_jsonb(NEW) END;
  cur jsonb := coalesce(after_row, before_row);
  o record;
  n record;
  act text;
  happened timestamptz;
  same boolean;
BEGIN
  SELECT * INTO o FROM private.v2_movement_account(TG_TABLE_NAME, before_row);
  SELECT * INTO n FROM private.v2_movement_account(TG_TABLE_NAME, after_row);
  IF o.account_key IS NULL AND n.account_key IS NULL THEN RETURN NULL; END IF;
  act := CASE WHEN TG_OP = 'INSERT' THEN 'insert'
              WHEN TG_OP = 'DELETE' OR (coalesce((after_row->>'is_deleted')::boolean, false)
                                        AND NOT coalesce((before_row->>'is_deleted')::boolean, false)) THEN 'delete'
              ELSE 'update' END;
  happened := CASE WHEN TG_TABLE_NAME IN ('v2_treasuries', 'v2_transactions') AND act = 'insert'
                   THEN (cur->>'happened_at')::timestamptz END;
  same := o.account_key IS NOT DISTINCT FROM n.account_key;
  INSERT INTO public.v2_movement_journal (shop_id, operation_id, device_id, source_table, source_id, account_key,
    account_label, account_kind, unit, delta, before_row, after_row, action, actor_user_id, description,
    happened_at, client_happened_at)
  SELECT cur->>'shop_id', cur->>'operation_id', cur->>'device_id', TG_TABLE_NAME, cur->>'id', leg.account_key,
         leg.account_label, leg.account_kind, leg.unit, leg.delta, before_row, after_row, leg.action,
         auth.uid()::text, leg.description, coalesce(leg.client_at, now()), leg.client_at
    FROM (VALUES
      -- The old account gives up what the row contributed to it.
      (o.account_key, CASE WHEN same THEN n.account_label ELSE o.account_label END, o.account_kind, o.unit,
       CASE WHEN same THEN coalesce(n.amount, 0) - coalesce(o.amount, 0) ELSE -o.amount END,
       CASE WHEN act = 'insert' AND NOT same THEN 'update' ELSE act END,
       coalesce(n.description, o.description), CASE WHEN same THEN happened END),
      -- The new account receives the row's contribution.
      (CASE WHEN same THEN NULL ELSE n.account_key END, n.account_label, n.account_kind, n.unit, n.amount, act,
       n.description, happened)
    ) AS leg(account_key, account_label, account_kind, unit, delta, action, description, client_at)
   WHERE leg.account_key IS NOT NULL AND abs(leg.delta) >= 1e-9;
  RETURN NULL;
END
$$;
