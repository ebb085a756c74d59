-- Who may change a shop: its owner, the team it lets manage, and members within
-- their stored action rights. Keys that cross shops are tied to the shop.

-- The owner of a shop is its owner_id, or its firebase_user_id when owner_id is empty.
CREATE OR REPLACE FUNCTION public.v2_user_owns_shop(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.v2_shops s
     WHERE s.id = p_shop_id
       AND (s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)));
$$;

CREATE OR REPLACE FUNCTION public.v2_user_can_access_shop(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND p_shop_id IS NOT NULL AND (
    public.v2_user_owns_shop(p_shop_id)
    OR EXISTS (SELECT 1 FROM public.v2_shop_members m
               WHERE m.shop_id = p_shop_id AND m.user_id = auth.uid()::text AND m.is_active));
$$;

CREATE OR REPLACE FUNCTION public.v2_accessible_shop_ids()
RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.v2_shops s
   WHERE s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)
  UNION
  SELECT m.shop_id FROM public.v2_shop_members m
   WHERE m.user_id = auth.uid()::text AND m.is_active;
$$;

-- The action catalogue of the permission editor: key, page and the label a refusal names.
CREATE OR REPLACE FUNCTION public.v2_permission_catalog()
RETURNS TABLE (action_key text, page_key text, label text) LANGUAGE sql IMMUTABLE AS $$
  VALUES
    ('sale.create', 'home', 'بيع البضاعة وتأكيد الفواتير'),
    ('sale.credit', 'home', 'البيع الآجل والدفع الجزئي'),
    ('sale.wholesale', 'home', 'البيع بسعر الجملة'),
    ('sale.price.edit', 'home', 'تغيير سعر البيع'),
    ('home.cost.view', 'home', 'مشاهدة سعر الشراء'),
    ('home.machines', 'home', 'تنفيذ عمليات الماكينات'),
    ('home.wallets', 'home', 'تنفيذ عمليات المحافظ'),
    ('home.services', 'home', 'إضافة الخدمات والبنود'),
    ('home.discount', 'home', 'منح الخصومات'),
    ('home.expense', 'home', 'تسجيل المصروفات'),
    ('home.balances.view', 'home', 'مشاهدة أرصدة الحسابات'),
    ('home.audit', 'home', 'إجراء الجرد وحفظ التقرير'),
    ('home.print', 'home', 'طباعة الفواتير'),
    ('sale.return', 'history', 'مرتجعات البيع'),
    ('purchase.return', 'history', 'مرتجعات الشراء'),
    ('expense.return', 'history', 'مرتجعات المصروفات'),
    ('return.cash', 'history', 'صرف مبلغ المرتجع نقدًا'),
    ('history.audit.view', 'history', 'مشاهدة تقارير الجرد'),
    ('history.print', 'history', 'إعادة طباعة المستندات'),
    ('maintenance.create', 'maint', 'إضافة جهاز'),
    ('maintenance.cost.view', 'maint', 'مشاهدة تكلفة قطع الغيار'),
    ('maintenance.update', 'maint', 'تعديل بيانات الجهاز'),
    ('maintenance.price.edit', 'maint', 'تحديد تكلفة الصيانة وتعديلها'),
    ('maintenance.collect', 'maint', 'تسجيل العربون والتحصيل'),
    ('maintenance.parts.add', 'maint', 'إضافة قطع الغيار من المخزون'),
    ('maintenance.parts.remove', 'maint', 'إزالة قطع الغيار المستخدمة'),
    ('maintenance.status', 'maint', 'تغيير حالة الجهاز'),
    ('maintenance.deliver', 'maint', 'تسليم الجهاز'),
    ('maintenance.delete', 'maint', 'حذف جهاز من الصيانة'),
    ('maintenance.archive.view', 'maint', 'مشاهدة الأرشيف'),
    ('maintenance.archive.edit', 'maint', 'تعديل عملية مؤرشفة'),
    ('maintenance.archive.delete', 'maint', 'حذف عملية مؤرشفة'),
    ('maintenance.print', 'maint', 'طباعة الإيصالات والملصقات والتقارير'),
    ('inventory.cost.view', 'inv', 'مشاهدة أسعار الشراء وقيمة المخزون'),
    ('category.create', 'inv', 'إضافة الأقسام'),
    ('category.update', 'inv', 'تعديل الأقسام'),
    ('category.delete', 'inv', 'حذف الأقسام'),
    ('product.create', 'inv', 'إضافة الأصناف'),
    ('product.update', 'inv', 'تعديل بيانات الأصناف وأسعارها'),
    ('product.delete', 'inv', 'حذف الأصناف'),
    ('purchase.create', 'inv', 'تسجيل فواتير الشراء'),
    ('inventory.count', 'inv', 'جرد المخزون وتعديل الكميات'),
    ('warehouse.manage', 'inv', 'إدارة المخازن'),
    ('warehouse.transfer', 'inv', 'نقل البضاعة بين المخازن'),
    ('resources.manage', 'inv', 'إدارة بيانات المحافظ والماكينات'),
    ('resources.charge', 'inv', 'شحن المحافظ والماكينات'),
    ('barcode.print', 'inv', 'طباعة الباركود'),
    ('inventory.export', 'inv', 'تصدير تقارير المخزون'),
    ('customer.create', 'trans', 'إضافة حساب'),
    ('customer.update', 'trans', 'تعديل بيانات الحساب'),
    ('customer.delete', 'trans', 'حذف الحساب'),
    ('transaction.receive', 'trans', 'تسجيل أخذت منه'),
    ('transaction.pay', 'trans', 'تسجيل أعطيت له'),
    ('transaction.update', 'trans', 'تعديل المعاملات'),
    ('transaction.delete', 'trans', 'حذف المعاملات'),
    ('transaction.archive', 'trans', 'أرشفة الفواتير'),
    ('installment.create', 'trans', 'إنشاء عملية تقسيط'),
    ('installment.update', 'trans', 'تعديل عملية تقسيط'),
    ('installment.delete', 'trans', 'حذف عملية تقسيط'),
    ('installment.collect', 'trans', 'تحصيل الأقساط'),
    ('transactions.export', 'trans', 'طباعة وتصدير كشوف الحساب'),
    ('statistics.overview', 'stats', 'مشاهدة ملخص الأداء والمبيعات'),
    ('statistics.profit', 'stats', 'مشاهدة الأرباح والتكاليف'),
    ('statistics.inventory', 'stats', 'مشاهدة إحصاءات المخزون وقيمته'),
    ('statistics.maintenance', 'stats', 'مشاهدة إحصاءات الصيانة'),
    ('statistics.balances', 'stats', 'مشاهدة السيولة والأرصدة'),
    ('statistics.ledger', 'stats', 'مشاهدة سجل الحركات'),
    ('statistics.export', 'stats', 'طباعة وتصدير التقارير'),
    ('statistics.order', 'stats', 'إعداد طلبات البضاعة'),
    ('statistics.reorder', 'stats', 'تعديل حدود إعادة الطلب'),
    ('cash.adjust', 'stats', 'تعديل رصيد الدرج'),
    ('cash.transfer', 'stats', 'التحويل بين الحسابات'),
    ('treasury.manage', 'stats', 'إدارة الخزائن'),
    ('resources.balance.edit', 'stats', 'تعديل أرصدة المحافظ والماكينات');
$$;

CREATE OR REPLACE FUNCTION public.v2_permission_label(p_action_key text)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce((SELECT c.label FROM public.v2_permission_catalog() c WHERE c.action_key = p_action_key LIMIT 1),
                  'تنفيذ هذا الإجراء');
$$;

-- A stored value counts as granted when it is true, the number 1 or the text "true".
CREATE OR REPLACE FUNCTION public.v2_permission_flag(p_value jsonb)
RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_value IN ('true'::jsonb, '1'::jsonb, '"true"'::jsonb), false);
$$;

-- A stored object, or the JSON text of one; NULL for anything else.
CREATE OR REPLACE FUNCTION public.v2_permission_object(p_value jsonb)
RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  decoded jsonb;
BEGIN
  IF jsonb_typeof(p_value) = 'object' THEN
    RETURN p_value;
  END IF;
  IF jsonb_typeof(p_value) = 'string' THEN
    BEGIN
      decoded := (p_value #>> '{}')::jsonb;
    EXCEPTION WHEN invalid_text_representation THEN
      RETURN NULL;
    END;
    IF jsonb_typeof(decoded) = 'object' THEN
      RETURN decoded;
    END IF;
  END IF;
  RETURN NULL;
END
$$;

-- A member or staff row with every right: an owner or manager by its row, or an
-- administrator by its stored permissions.
CREATE OR REPLACE FUNCTION public.v2_permissions_full(p_row jsonb)
RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
  SELECT public.v2_permission_flag(p_row -> 'is_owner')
      OR lower(coalesce(p_row ->> 'role', '')) IN ('owner', 'manager', 'admin')
      OR public.v2_permission_flag(public.v2_permission_object(p_row -> 'permissions') -> 'admin');
$$;

-- Whether a member or staff row (as stored in v2_shop_members or
-- v2_shared_device_accounts, given as to_jsonb of the row) allows an action. It reads
-- the stored form the application reads: the page columns p_home ... p_stats with the
-- page aliases of the permissions object, and its "actions" grants when the object
-- has "version" 2 or an "actions" object. Permissions that cannot be read allow nothing.
CREATE OR REPLACE FUNCTION public.v2_permissions_allow(p_row jsonb, p_action_key text)
RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  perms jsonb := public.v2_permission_object(p_row -> 'permissions');
  grants jsonb;
  page text;
  page_on boolean;
  members text[];
BEGIN
  IF public.v2_permissions_full(p_row) THEN
    RETURN true;
  END IF;
  IF perms IS NULL OR p_action_key IS NULL THEN
    RETURN false;
  END IF;
  members := CASE p_action_key
    WHEN 'data.cost.view' THEN ARRAY['home.cost.view', 'inventory.cost.view', 'maintenance.cost.view',
                                     'statistics.inventory', 'statistics.profit']
    WHEN 'data.profit.view' THEN ARRAY['statistics.profit']
    WHEN 'data.balances.view' THEN ARRAY['home.balances.view', 'statistics.balances']
    WHEN 'maintenance.parts.manage' THEN ARRAY['maintenance.parts.add', 'maintenance.parts.remove']
    WHEN 'inventory.manage' THEN ARRAY['product.update', 'statistics.reorder']
    WHEN 'transaction.manage' THEN ARRAY['transaction.receive', 'transaction.pay']
    WHEN 'cash.manage' THEN ARRAY['cash.adjust', 'cash.transfer', 'treasury.manage', 'resources.balance.edit']
  END;
  IF members IS NOT NULL THEN
    RETURN EXISTS (SELECT 1 FROM unnest(members) k WHERE public.v2_permissions_allow(p_row, k));
  END IF;
  page := CASE p_action_key
    WHEN 'maintenance.view' THEN 'maint'
    WHEN 'reports.view' THEN 'stats'
    ELSE (SELECT c.page_key FROM public.v2_permission_catalog() c WHERE c.action_key = p_action_key LIMIT 1)
  END;
  -- The row's own page columns stand for the object's short page keys.
  page_on := CASE page
      WHEN 'home' THEN public.v2_permission_flag(p_row -> 'p_home') OR public.v2_permission_flag(p_row -> 'pHome')
                    OR public.v2_permission_flag(perms -> 'pHome')
      WHEN 'history' THEN public.v2_permission_flag(p_row -> 'p_history') OR public.v2_permission_flag(p_row -> 'pHistory')
                    OR public.v2_permission_flag(perms -> 'pHistory')
      WHEN 'maint' THEN public.v2_permission_flag(p_row -> 'p_maint') OR public.v2_permission_flag(p_row -> 'pMaint')
                    OR public.v2_permission_flag(perms -> 'pMaint') OR public.v2_permission_flag(perms -> 'maintenance')
      WHEN 'inv' THEN public.v2_permission_flag(p_row -> 'p_inv') OR public.v2_permission_flag(p_row -> 'pInv')
                    OR public.v2_permission_flag(perms -> 'pInv') OR public.v2_permission_flag(perms -> 'inventory')
      WHEN 'trans' THEN public.v2_permission_flag(p_row -> 'p_trans') OR public.v2_permission_flag(p_row -> 'pTrans')
                    OR public.v2_permission_flag(perms -> 'pTrans') OR public.v2_permission_flag(perms -> 'transactions')
      WHEN 'stats' THEN public.v2_permission_flag(p_row -> 'p_stats') OR public.v2_permission_flag(p_row -> 'pStats')
                    OR public.v2_permission_flag(perms -> 'pStats') OR public.v2_permission_flag(perms -> 'statistics')
      ELSE false
    END;
  IF NOT coalesce(page_on, false) THEN
    RETURN false;
  END IF;
  IF p_action_key IN ('maintenance.view', 'reports.view') THEN
    RETURN true;
  END IF;
  IF NOT coalesce((jsonb_typeof(perms -> 'version') = 'number' AND (perms ->> 'version')::numeric = 2)
                  OR jsonb_typeof(perms -> 'actions') = 'object', false) THEN
    RETURN true; -- no grants map: every action of an enabled page
  END IF;
  grants := coalesce(public.v2_permission_object(perms -> 'actions'), '{}'::jsonb);
  RETURN public.v2_permission_flag(grants -> p_action_key);
END
$$;

-- v2_user_may_perform(shop, action key): whether the signed-in caller may perform
-- the action (a key of v2_permission_catalog(), or a composite key the application
-- knows, such as "cash.manage") in the shop. The shop's owner may do everything; an
-- active member may do what its member row allows (v2_permissions_allow); anyone
-- else, and a caller without a token, may do nothing. Procedures that change money,
-- stock, catalogue, customers or settings call v2_require_action, which raises the
-- refusal; row rules use v2_shops_allowing.
CREATE OR REPLACE FUNCTION public.v2_user_may_perform(p_shop_id text, p_action_key text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND p_shop_id IS NOT NULL AND (
    public.v2_user_owns_shop(p_shop_id)
    OR coalesce((SELECT public.v2_permissions_allow(to_jsonb(m), p_action_key)
                   FROM public.v2_shop_members m
                  WHERE m.shop_id = p_shop_id AND m.user_id = auth.uid()::text AND m.is_active
                  LIMIT 1), false));
$$;

-- Raises 42501 with the Arabic refusal unless the caller reaches the shop and may
-- perform at least one of the actions; the refusal names the first.
CREATE OR REPLACE FUNCTION public.v2_require_action(p_shop_id text, VARIADIC p_action_keys text[])
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF NOT EXISTS (SELECT 1 FROM unnest(p_action_keys) k WHERE public.v2_user_may_perform(p_shop_id, k)) THEN
    RAISE EXCEPTION 'ليس لديك صلاحية: %', public.v2_permission_label(p_action_keys[1]) USING ERRCODE = '42501';
  END IF;
END
$$;

-- The caller's shops in which it may perform at least one of the actions, computed
-- once per statement by the row rules.
CREATE OR REPLACE FUNCTION public.v2_shops_allowing(p_action_keys text[])
RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.v2_shops s
   WHERE s.owner_id = auth.uid()::text OR (s.owner_id IS NULL AND s.firebase_user_id = auth.uid()::text)
  UNION
  SELECT m.shop_id FROM public.v2_shop_members m
   WHERE m.user_id = auth.uid()::text AND m.is_active
     AND EXISTS (SELECT 1 FROM unnest(p_action_keys) k WHERE public.v2_permissions_allow(to_jsonb(m), k));
$$;

-- The owner, and the members with every right, manage the shop and its team.
CREATE OR REPLACE FUNCTION public.v2_user_manages_team(p_shop_id text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT public.v2_user_owns_shop(p_shop_id) OR EXISTS (
    SELECT 1 FROM public.v2_shop_members m
     WHERE m.shop_id = p_shop_id AND m.user_id = auth.uid()::text AND m.is_active
       AND public.v2_permissions_full(to_jsonb(m)));
$$;

-- The actions an invoice header needs by its type; a sale with a debt is a credit sale.
CREATE OR REPLACE FUNCTION public.v2_invoice_actions(p_invoice_type text, p_paid double precision,
                                                     p_debt double precision)
RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_invoice_type
    WHEN 'RETURN_SALE' THEN ARRAY['sale.return']
    WHEN 'RETURN_PURCHASE' THEN ARRAY['purchase.return']
    WHEN 'RETURN_EXPENSE' THEN ARRAY['expense.return']
    WHEN 'PURCHASE' THEN ARRAY['purchase.create']
    WHEN 'MAINTENANCE' THEN ARRAY['maintenance.deliver']
    WHEN 'CASH_AUDIT' THEN ARRAY['home.audit']
    WHEN 'EXPENSE' THEN ARRAY['home.expense']
    ELSE CASE WHEN abs(coalesce(p_debt, 0)) > 0.0001 THEN ARRAY['sale.credit'] ELSE ARRAY[]::text[] END
  END
  || CASE WHEN p_invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE', 'RETURN_EXPENSE') AND abs(coalesce(p_paid, 0)) > 0.0001
          THEN ARRAY['return.cash'] ELSE ARRAY[]::text[] END;
$$;

CREATE OR REPLACE FUNCTION public.v2_user_may_write_invoice(p_shop_id text, p_invoice_type text,
                                                            p_paid double precision, p_debt double precision)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT NOT EXISTS (SELECT 1 FROM unnest(public.v2_invoice_actions(p_invoice_type, p_paid, p_debt)) k
                      WHERE NOT public.v2_user_may_perform(p_shop_id, k));
$$;

REVOKE EXECUTE ON FUNCTION public.v2_user_owns_shop(text), public.v2_user_may_perform(text, text),
  public.v2_require_action(text, text[]), public.v2_shops_allowing(text[]), public.v2_user_manages_team(text),
  public.v2_user_may_write_invoice(text, text, double precision, double precision) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_user_owns_shop(text), public.v2_user_may_perform(text, text),
  public.v2_require_action(text, text[]), public.v2_shops_allowing(text[]), public.v2_user_manages_team(text),
  public.v2_user_may_write_invoice(text, text, double precision, double precision) TO authenticated;

-- Shops: a new shop belongs to its creator; the owner and the team managers edit it;
-- the ids saying whose it is never change through a client.
DROP POLICY IF EXISTS v2_shops_create ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_update ON public.v2_shops;
DROP POLICY IF EXISTS v2_shops_delete ON public.v2_shops;
CREATE POLICY v2_shops_create ON public.v2_shops FOR INSERT TO authenticated
  WITH CHECK (owner_id = auth.uid()::text AND (firebase_user_id IS NULL OR firebase_user_id = auth.uid()::text));
CREATE POLICY v2_shops_update ON public.v2_shops FOR UPDATE TO authenticated
  USING (public.v2_user_manages_team(id)) WITH CHECK (public.v2_user_manages_team(id));
CREATE POLICY v2_shops_delete ON public.v2_shops FOR DELETE TO authenticated
  USING (public.v2_user_owns_shop(id));

-- Columns a client statement may not change; procedures (running as their owner) may.
CREATE OR REPLACE FUNCTION public.v2_keep_identity_columns()
RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  col text;
BEGIN
  IF current_user IN ('anon', 'authenticated') THEN
    FOREACH col IN ARRAY TG_ARGV LOOP
      IF (to_jsonb(NEW) -> col) IS DISTINCT FROM (to_jsonb(OLD) -> col) THEN
        RAISE EXCEPTION 'column % of % cannot be changed', col, TG_TABLE_NAME USING ERRCODE = '42501';
      END IF;
    END LOOP;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS v2_keep_identity_columns ON public.v2_shops;
CREATE TRIGGER v2_keep_identity_columns BEFORE UPDATE ON public.v2_shops
  FOR EACH ROW EXECUTE FUNCTION public.v2_keep_identity_columns('id', 'owner_id', 'firebase_user_id');
DROP TRIGGER IF EXISTS v2_keep_identity_columns ON public.v2_shop_members;
CREATE TRIGGER v2_keep_identity_columns BEFORE UPDATE ON public.v2_shop_members
  FOR EACH ROW EXECUTE FUNCTION public.v2_keep_identity_columns('id', 'shop_id', 'user_id', 'firebase_user_id');

-- Memberships and shared-device staff accounts: written by the team managers only. A
-- new member row is an invitation (no user yet, claimed by e-mail) or the caller's own.
DROP POLICY IF EXISTS v2_shop_members_create ON public.v2_shop_members;
DROP POLICY IF EXISTS v2_shop_members_update ON public.v2_shop_members;
DROP POLICY IF EXISTS v2_shop_members_delete ON public.v2_shop_members;
CREATE POLICY v2_shop_members_create ON public.v2_shop_members AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_manages_team(shop_id)
              AND (user_id IS NULL OR user_id = auth.uid()::text)
              AND (firebase_user_id IS NULL OR firebase_user_id = auth.uid()::text));
CREATE POLICY v2_shop_members_update ON public.v2_shop_members AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_manages_team(shop_id)) WITH CHECK (public.v2_user_manages_team(shop_id));
CREATE POLICY v2_shop_members_delete ON public.v2_shop_members AS RESTRICTIVE FOR DELETE TO authenticated
  USING (public.v2_user_manages_team(shop_id));

DROP POLICY IF EXISTS v2_shared_device_accounts_create ON public.v2_shared_device_accounts;
DROP POLICY IF EXISTS v2_shared_device_accounts_update ON public.v2_shared_device_accounts;
DROP POLICY IF EXISTS v2_shared_device_accounts_delete ON public.v2_shared_device_accounts;
CREATE POLICY v2_shared_device_accounts_create ON public.v2_shared_device_accounts AS RESTRICTIVE FOR INSERT
  TO authenticated WITH CHECK (public.v2_user_manages_team(shop_id));
CREATE POLICY v2_shared_device_accounts_update ON public.v2_shared_device_accounts AS RESTRICTIVE FOR UPDATE
  TO authenticated USING (public.v2_user_manages_team(shop_id)) WITH CHECK (public.v2_user_manages_team(shop_id));
CREATE POLICY v2_shared_device_accounts_delete ON public.v2_shared_device_accounts AS RESTRICTIVE FOR DELETE
  TO authenticated USING (public.v2_user_manages_team(shop_id));

-- Catalogue, customers and cash audits: adding needs the create right, editing one of
-- the edit rights (an upload of a new row may merge into an existing one), deleting
-- (or marking deleted) the delete right.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES
      ('v2_products', ARRAY['product.create'], ARRAY['product.update', 'product.create', 'inventory.count', 'barcode.print'],
       ARRAY['product.delete']),
      ('v2_categories', ARRAY['category.create'], ARRAY['category.update', 'category.create'], ARRAY['category.delete']),
      ('v2_customers', ARRAY['customer.create'], ARRAY['customer.update', 'customer.create'], ARRAY['customer.delete']),
      ('v2_cash_audits', ARRAY['home.audit'], ARRAY['home.audit'], ARRAY['home.audit'])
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
                    WITH CHECK (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L)))
                                AND (NOT is_deleted OR shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L)))))',
                   r.tbl || '_edit_right', r.tbl, r.edit_keys, r.edit_keys, r.delete_keys);
    EXECUTE format('CREATE POLICY %I ON public.%I AS RESTRICTIVE FOR DELETE TO authenticated
                    USING (shop_id = ANY (ARRAY(SELECT public.v2_shops_allowing(%L))))',
                   r.tbl || '_delete_right', r.tbl, r.delete_keys);
  END LOOP;
END
$$;

-- Invoices: the header's type decides the right (a debt makes a credit sale).
DROP POLICY IF EXISTS v2_invoices_create_right ON public.v2_invoices;
DROP POLICY IF EXISTS v2_invoices_edit_right ON public.v2_invoices;
CREATE POLICY v2_invoices_create_right ON public.v2_invoices AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount));
CREATE POLICY v2_invoices_edit_right ON public.v2_invoices AS RESTRICTIVE FOR UPDATE TO authenticated
  USING (public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount))
  WITH CHECK (public.v2_user_may_write_invoice(shop_id, invoice_type, paid_amount, debt_amount));

-- An invoice line belongs to an invoice of its own shop; one shop's warehouse keys
-- never occupy another's.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'v2_invoices_shop_id_id_key') THEN
    ALTER TABLE public.v2_invoices ADD CONSTRAINT v2_invoices_shop_id_id_key UNIQUE (shop_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'v2_invoice_items_shop_invoice_fkey') THEN
    ALTER TABLE public.v2_invoice_items DROP CONSTRAINT IF EXISTS v2_invoice_items_invoice_id_fkey;
    ALTER TABLE public.v2_invoice_items ADD CONSTRAINT v2_invoice_items_shop_invoice_fkey
      FOREIGN KEY (shop_id, invoice_id) REFERENCES public.v2_invoices (shop_id, id) ON DELETE CASCADE NOT VALID;
  END IF;
  BEGIN
    ALTER TABLE public.v2_invoice_items VALIDATE CONSTRAINT v2_invoice_items_shop_invoice_fkey;
  EXCEPTION WHEN foreign_key_violation THEN
    NULL; -- lines stored across shops before: new lines are held to the rule all the same
  END;
END
$$;
ALTER TABLE public.v2_warehouse_categories DROP CONSTRAINT IF EXISTS v2_warehouse_categories_unique,
  ADD CONSTRAINT v2_warehouse_categories_unique UNIQUE (shop_id, warehouse_id, name);
ALTER TABLE public.v2_warehouse_product_stocks DROP CONSTRAINT IF EXISTS v2_warehouse_stock_unique,
  ADD CONSTRAINT v2_warehouse_stock_unique UNIQUE (shop_id, warehouse_id, product_id);

-- The caller's shop: owned (by the owner rule above), else an active membership.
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

-- Upload procedures, each behind the right its change needs. Those whose work stays
-- as it was move to the private schema, out of reach of clients; in their place stand
-- checks of the right.
CREATE SCHEMA IF NOT EXISTS private;
REVOKE ALL ON SCHEMA private FROM PUBLIC;
DO $$
DECLARE
  signature text;
BEGIN
  FOREACH signature IN ARRAY ARRAY[
      'v2_apply_sale_side_effects(text, text, text, text, text, jsonb)',
      'v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text, text)',
      'v2_delete_product_from_main(text, text, text)',
      'v2_allow_customer_recreation(text, text)',
      'v2_delete_customer_permanently(text, text, text, text)',
      'v2_find_or_create_customer(text, text, text)'] LOOP
    IF to_regprocedure('private.' || signature) IS NULL THEN
      EXECUTE 'ALTER FUNCTION public.' || signature || ' SET SCHEMA private';
    END IF;
  END LOOP;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_apply_sale_side_effects(
  p_shop_id text, p_operation_id text, p_device_id text, p_day text, p_month text, p_effects jsonb)
RETURNS integer LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_kind text;
BEGIN
  -- A goods line sells stock; machine and wallet lines are their own home actions.
  FOR v_kind IN SELECT DISTINCT value ->> 'kind' FROM jsonb_array_elements(coalesce(p_effects, '[]'::jsonb)) LOOP
    PERFORM public.v2_require_action(p_shop_id, CASE v_kind WHEN 'machine' THEN 'home.machines'
                                                            WHEN 'wallet' THEN 'home.wallets'
                                                            ELSE 'sale.create' END);
  END LOOP;
  RETURN private.v2_apply_sale_side_effects(p_shop_id, p_operation_id, p_device_id, p_day, p_month, p_effects);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_apply_linked_treasury_move(
  p_shop_id text, p_source_type text, p_source_id text, p_source_name text, p_signed_amount double precision,
  p_title text, p_note text, p_happened_at timestamptz, p_movement_doc_id text, p_operation_id text,
  p_device_id text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, CASE p_source_type WHEN 'machine' THEN 'home.machines'
                                                                 WHEN 'wallet' THEN 'home.wallets'
                                                                 ELSE 'sale.create' END);
  RETURN private.v2_apply_linked_treasury_move(p_shop_id, p_source_type, p_source_id, p_source_name, p_signed_amount,
                                               p_title, p_note, p_happened_at, p_movement_doc_id, p_operation_id,
                                               p_device_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_delete_product_from_main(
  p_shop_id text, p_product_id text, p_created_by text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'product.delete');
  PERFORM private.v2_delete_product_from_main(p_shop_id, p_product_id, p_created_by);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_allow_customer_recreation(p_shop_id text, p_name text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'customer.create');
  PERFORM private.v2_allow_customer_recreation(p_shop_id, p_name);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_delete_customer_permanently(
  p_shop_id text, p_customer_id text, p_operation_id text DEFAULT NULL, p_device_id text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'customer.delete');
  PERFORM private.v2_delete_customer_permanently(p_shop_id, p_customer_id, p_operation_id, p_device_id);
END
$$;

-- Customers are found or made by the invoice roads that name one: credit sales and returns.
CREATE OR REPLACE FUNCTION public.v2_find_or_create_customer(
  p_shop_id text, p_name text, p_phone text DEFAULT NULL)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'customer.create', 'sale.credit', 'sale.return',
                                   'purchase.return', 'expense.return');
  RETURN private.v2_find_or_create_customer(p_shop_id, p_name, p_phone);
END
$$;

-- Writes a product and returns the id of the server product that stands for it: the
-- requested one, else the shop's product with the same barcode. A new product needs
-- the create right (and the count right for an opening stock); changing one, the
-- rights of what changes, as the product screen asks them. A replay of the upload
-- that wrote the row needs nothing more than its first run.
CREATE OR REPLACE FUNCTION public.v2_upsert_product_resolving_barcode(
  p_shop_id text, p_requested_id text, p_name text, p_category_name text, p_classification_name text,
  p_group_name text, p_price_buy double precision, p_price_sell double precision,
  p_price_wholesale double precision, p_count double precision, p_barcode text, p_main_visible boolean,
  p_operation_id text, p_device_id text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id text;
  v_row v2_products;
  v_barcode text := nullif(trim(coalesce(p_barcode, '')), '');
  v_uuid boolean := p_requested_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
  v_by_barcode boolean := false;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF coalesce(trim(p_requested_id), '') = '' THEN
    RAISE EXCEPTION 'product id is required' USING ERRCODE = '22023';
  END IF;
  SELECT * INTO v_row FROM v2_products
   WHERE shop_id = p_shop_id AND (id = p_requested_id OR firebase_doc_id = p_requested_id)
   ORDER BY (id = p_requested_id) DESC LIMIT 1;
  IF v_row.id IS NULL AND v_barcode IS NOT NULL THEN
    SELECT * INTO v_row FROM v2_products
     WHERE shop_id = p_shop_id AND lower(trim(barcode)) = lower(v_barcode)
     ORDER BY is_deleted, created_at LIMIT 1;
    v_by_barcode := v_row.id IS NOT NULL;
  END IF;

  IF v_row.id IS NULL OR (v_row.is_deleted AND NOT v_by_barcode) THEN
    PERFORM public.v2_require_action(p_shop_id, 'product.create');
    IF coalesce(p_count, 0) <> 0 THEN
      PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
    END IF;
  ELSIF v_row.operation_id = p_operation_id THEN
    PERFORM public.v2_require_action(p_shop_id, 'product.create', 'product.update');
  ELSE
    IF v_row.name IS DISTINCT FROM coalesce(p_name, CASE WHEN v_by_barcode THEN v_row.name ELSE '' END)
       OR v_row.category_name IS DISTINCT FROM coalesce(p_category_name, CASE WHEN v_by_barcode THEN v_row.category_name ELSE '' END)
       OR v_row.classification_name IS DISTINCT FROM p_classification_name
       OR v_row.group_name IS DISTINCT FROM p_group_name
       OR v_row.price_buy IS DISTINCT FROM coalesce(p_price_buy, CASE WHEN v_by_barcode THEN v_row.price_buy ELSE 0 END)
       OR v_row.price_sell IS DISTINCT FROM coalesce(p_price_sell, CASE WHEN v_by_barcode THEN v_row.price_sell ELSE 0 END)
       OR v_row.price_wholesale IS DISTINCT FROM p_price_wholesale
       OR v_row.is_deleted OR NOT v_row.is_active THEN
      PERFORM public.v2_require_action(p_shop_id, 'product.update');
    END IF;
    IF NOT v_by_barcode AND v_row.count IS DISTINCT FROM coalesce(p_count, 0) THEN
      PERFORM public.v2_require_action(p_shop_id, 'inventory.count');
    END IF;
    IF NOT v_by_barcode AND v_row.barcode IS DISTINCT FROM v_barcode THEN
      PERFORM public.v2_require_action(p_shop_id, 'barcode.print', 'product.update');
    END IF;
  END IF;

  IF v_by_barcode THEN
    -- Another device's product with this barcode: it is kept, with its stock.
    UPDATE v2_products SET name = coalesce(p_name, name), category_name = coalesce(p_category_name, category_name),
           classification_name = p_classification_name, group_name = p_group_name,
           price_buy = coalesce(p_price_buy, price_buy), price_sell = coalesce(p_price_sell, price_sell),
           price_wholesale = p_price_wholesale, main_visible = coalesce(p_main_visible, main_visible) OR main_visible,
           is_active = true, is_deleted = false, deleted_at = NULL, updated_at = now(),
           operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_row.id;
    RETURN v_row.id;
  END IF;
  IF v_row.id IS NOT NULL THEN
    UPDATE v2_products SET name = coalesce(p_name, ''), category_name = coalesce(p_category_name, ''),
           classification_name = p_classification_name, group_name = p_group_name,
           price_buy = coalesce(p_price_buy, 0), price_sell = coalesce(p_price_sell, 0),
           price_wholesale = p_price_wholesale, count = coalesce(p_count, 0), barcode = v_barcode,
           main_visible = coalesce(p_main_visible, true), is_active = true, is_deleted = false, deleted_at = NULL,
           updated_at = now(), operation_id = p_operation_id, device_id = p_device_id
     WHERE id = v_row.id;
    RETURN v_row.id;
  END IF;
  -- A requested id another shop already holds is not told apart from a taken one:
  -- the product gets an id of its own.
  v_id := CASE WHEN v_uuid AND NOT EXISTS (SELECT 1 FROM v2_products WHERE id = p_requested_id)
               THEN p_requested_id ELSE gen_random_uuid()::text END;
  BEGIN
    INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, classification_name, group_name,
                             price_buy, price_sell, price_wholesale, count, barcode, main_visible, is_active,
                             operation_id, device_id)
    VALUES (v_id, p_shop_id, p_requested_id, coalesce(p_name, ''), coalesce(p_category_name, ''),
            p_classification_name, p_group_name, coalesce(p_price_buy, 0), coalesce(p_price_sell, 0),
            p_price_wholesale, coalesce(p_count, 0), v_barcode, coalesce(p_main_visible, true), true,
            p_operation_id, p_device_id);
  EXCEPTION WHEN unique_violation THEN
    -- A concurrent upload of the same product: the caller retries and finds it.
    RAISE EXCEPTION 'the product is being written by another upload; try again' USING ERRCODE = '40001';
  END;
  RETURN v_id;
END
$$;

REVOKE EXECUTE ON FUNCTION
  public.v2_apply_sale_side_effects(text, text, text, text, text, jsonb),
  public.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text, text),
  public.v2_delete_product_from_main(text, text, text),
  public.v2_allow_customer_recreation(text, text),
  public.v2_delete_customer_permanently(text, text, text, text),
  public.v2_find_or_create_customer(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.v2_apply_sale_side_effects(text, text, text, text, text, jsonb),
  public.v2_apply_linked_treasury_move(text, text, text, text, double precision, text, text, timestamptz, text, text, text),
  public.v2_delete_product_from_main(text, text, text),
  public.v2_allow_customer_recreation(text, text),
  public.v2_delete_customer_permanently(text, text, text, text),
  public.v2_find_or_create_customer(text, text, text) TO authenticated;
