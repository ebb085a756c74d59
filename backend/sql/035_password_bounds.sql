-- What a staff password check may cost the server.

-- The rounds a staff password may be derived with: from the device's own count
-- (120000) to a little above it. A check on the server takes about 2 us a round, so
-- a count out of this range let one caller hold a connection for seconds per check.
CREATE OR REPLACE FUNCTION private.v2_staff_password_rounds_allowed(p_iterations integer)
RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
  SELECT p_iterations BETWEEN 120000 AND 200000;
$$;
REVOKE ALL ON FUNCTION private.v2_staff_password_rounds_allowed(integer) FROM PUBLIC;

-- A row written with a count out of the range is refused; rows kept from before stay
-- editable (their checks fail) as long as the count itself is not changed.
CREATE OR REPLACE FUNCTION private.v2_bound_password_rounds()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF (TG_OP = 'INSERT' OR NEW.password_iterations IS DISTINCT FROM OLD.password_iterations)
     AND NOT coalesce(private.v2_staff_password_rounds_allowed(NEW.password_iterations), false) THEN
    RAISE EXCEPTION 'password_iterations must be between 120000 and 200000, not %', NEW.password_iterations
      USING ERRCODE = '22023';
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_bound_password_rounds ON public.v2_shared_device_accounts;
CREATE TRIGGER v2_bound_password_rounds BEFORE INSERT OR UPDATE ON public.v2_shared_device_accounts
  FOR EACH ROW EXECUTE FUNCTION private.v2_bound_password_rounds();

-- The check derives only within the range. Its declared cost marks it for the gateway,
-- which runs such procedures a few at a time so they never take every worker.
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
  -- least 16 bytes in the allowed rounds.
  BEGIN
    v_hash := decode(v_secret.password_hash, 'base64');
    v_salt := decode(v_secret.password_salt, 'base64');
    IF private.v2_staff_password_rounds_allowed(v_iterations) AND length(v_hash) = 32 AND length(v_salt) >= 16 THEN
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
ALTER FUNCTION public.v2_check_shared_device_password(text, text, text) COST 100000;
