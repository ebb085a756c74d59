-- What a booked sale costs the server, cut without changing what it books.

-- Every rights check asks whether the caller owns the shop. Written in SQL and not
-- inlined (SECURITY DEFINER), it was parsed and planned again on every call; in
-- plpgsql it keeps its plan for the session.
CREATE OR REPLACE FUNCTION public.v2_user_owns_shop(p_shop_id text)
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.v2_shops s
     WHERE s.id = p_shop_id
       AND (s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)));
END
$$;

-- The journal's trigger runs for every balance row a booking changes. It reads the
-- two accounts as plain expressions rather than as queries, and the account reader
-- it calls runs as its caller (the trigger and the public reader, both its owner)
-- without switching the search path each time.
ALTER FUNCTION private.v2_movement_account(text, jsonb) SECURITY INVOKER RESET search_path;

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
  o := private.v2_movement_account(TG_TABLE_NAME, before_row);
  n := private.v2_movement_account(TG_TABLE_NAME, after_row);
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
