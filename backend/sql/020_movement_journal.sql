-- The movement journal: one row per balance effect of a server row (drawer,
-- treasury accounts, people, stock, warehouse stock, wallets, machines),
-- written by triggers on those tables. Rows that existed when the journal
-- started come in as checkpoints at the epoch. Members of the shop read the
-- journal; nobody writes it directly.

CREATE TABLE IF NOT EXISTS public.v2_movement_journal_epoch (
  id integer PRIMARY KEY CHECK (id = 1),
  started_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO public.v2_movement_journal_epoch (id, started_at) VALUES (1, now()) ON CONFLICT (id) DO NOTHING;

CREATE TABLE IF NOT EXISTS public.v2_movement_journal (
  id bigserial PRIMARY KEY,
  shop_id text NOT NULL,
  operation_id text,
  device_id text,
  source_table text NOT NULL,
  source_id text NOT NULL,
  account_key text NOT NULL,
  account_label text NOT NULL DEFAULT '',
  account_kind text NOT NULL,
  unit text NOT NULL,
  delta double precision NOT NULL,
  before_row jsonb,
  after_row jsonb,
  action text NOT NULL,
  actor_user_id text,
  is_checkpoint boolean NOT NULL DEFAULT false,
  description text NOT NULL DEFAULT '',
  happened_at timestamptz,
  client_happened_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS idx_v2_movement_journal_shop_id ON public.v2_movement_journal (shop_id, id);

ALTER TABLE public.v2_movement_journal ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.v2_movement_journal_epoch ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.v2_movement_journal, public.v2_movement_journal_epoch FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.v2_movement_journal, public.v2_movement_journal_epoch TO authenticated;
DROP POLICY IF EXISTS v2_movement_journal_read ON public.v2_movement_journal;
CREATE POLICY v2_movement_journal_read ON public.v2_movement_journal FOR SELECT TO authenticated
  USING (shop_id = ANY (ARRAY(SELECT public.v2_accessible_shop_ids())));
DROP POLICY IF EXISTS v2_movement_journal_epoch_read ON public.v2_movement_journal_epoch;
CREATE POLICY v2_movement_journal_epoch_read ON public.v2_movement_journal_epoch FOR SELECT TO authenticated
  USING (true);

-- The account a row's balance sits on and what the row contributes to it, as
-- the device computes them: a deleted row contributes 0; OUT drawer rows are
-- negative; debts the person owes count positive.
CREATE OR REPLACE FUNCTION public.v2_movement_account(p_table text, p_row jsonb,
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
    SELECT w.name INTO warehouse_name FROM v2_warehouses w WHERE w.id = p_row->>'warehouse_id';
    SELECT p.name INTO product_name FROM v2_products p WHERE p.id = p_row->>'product_id';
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

-- Journals the change of one row: the difference on an unchanged account, or
-- the old contribution off the old account and the new one onto the new.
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
  SELECT * INTO o FROM public.v2_movement_account(TG_TABLE_NAME, before_row);
  SELECT * INTO n FROM public.v2_movement_account(TG_TABLE_NAME, after_row);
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

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['v2_treasuries', 'v2_transactions', 'v2_products', 'v2_warehouse_product_stocks',
                           'v2_wallets', 'v2_machines'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS v2_movement_journal_record ON public.%I', t);
    EXECUTE format('CREATE TRIGGER v2_movement_journal_record AFTER INSERT OR UPDATE OR DELETE ON public.%I
                    FOR EACH ROW EXECUTE FUNCTION public.v2_movement_journal_record()', t);
  END LOOP;
END
$$;

-- Rows that existed when the journal started: drawer and debt rows as the
-- movements they are, balances as checkpoints at the epoch.
DO $$
DECLARE
  t text;
  r record;
  a record;
  epoch timestamptz := (SELECT started_at FROM public.v2_movement_journal_epoch WHERE id = 1);
BEGIN
  IF EXISTS (SELECT 1 FROM public.v2_movement_journal) THEN RETURN; END IF;
  FOREACH t IN ARRAY ARRAY['v2_treasuries', 'v2_transactions', 'v2_products', 'v2_warehouse_product_stocks',
                           'v2_wallets', 'v2_machines'] LOOP
    FOR r IN EXECUTE format('SELECT to_jsonb(x) AS row FROM public.%I x WHERE NOT x.is_deleted', t) LOOP
      SELECT * INTO a FROM public.v2_movement_account(t, r.row);
      CONTINUE WHEN a.account_key IS NULL;
      IF a.account_kind IN ('drawer', 'person') THEN
        CONTINUE WHEN abs(a.amount) < 1e-9;
        INSERT INTO public.v2_movement_journal (shop_id, operation_id, device_id, source_table, source_id, account_key,
          account_label, account_kind, unit, delta, after_row, action, description, happened_at, client_happened_at)
        VALUES (r.row->>'shop_id', r.row->>'operation_id', r.row->>'device_id', t, r.row->>'id', a.account_key,
          a.account_label, a.account_kind, a.unit, a.amount, r.row, 'insert', a.description,
          coalesce((r.row->>'happened_at')::timestamptz, (r.row->>'created_at')::timestamptz, epoch),
          (r.row->>'happened_at')::timestamptz);
      ELSE
        INSERT INTO public.v2_movement_journal (shop_id, operation_id, device_id, source_table, source_id, account_key,
          account_label, account_kind, unit, delta, after_row, action, is_checkpoint, description, happened_at)
        VALUES (r.row->>'shop_id', r.row->>'operation_id', r.row->>'device_id', t, r.row->>'id', a.account_key,
          a.account_label, a.account_kind, a.unit, a.amount, r.row, 'checkpoint', true,
          'رصيد مرحّل • ' || a.account_label, epoch);
      END IF;
    END LOOP;
  END LOOP;
END
$$;
