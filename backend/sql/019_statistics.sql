-- Per-product reorder levels of the statistics page. Members of the shop read
-- them; they change only through v2_set_statistics_reorder, which checks the
-- caller's membership and its "statistics.reorder" right.

CREATE TABLE IF NOT EXISTS public.v2_statistics_product_settings (
  shop_id text NOT NULL,
  product_key text NOT NULL,
  reorder_level double precision NOT NULL DEFAULT 1 CHECK (reorder_level >= 0 AND reorder_level < 'Infinity'),
  updated_by text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, product_key)
);

ALTER TABLE public.v2_statistics_product_settings ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.v2_statistics_product_settings FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.v2_statistics_product_settings TO authenticated;
DROP POLICY IF EXISTS v2_statistics_product_settings_read ON public.v2_statistics_product_settings;
CREATE POLICY v2_statistics_product_settings_read ON public.v2_statistics_product_settings
  FOR SELECT TO authenticated USING (public.v2_user_can_access_shop(shop_id));

CREATE OR REPLACE FUNCTION public.v2_set_statistics_reorder(p_shop_id text, p_product_key text,
                                                            p_level double precision)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM public.v2_require_action(p_shop_id, 'statistics.reorder');
  IF p_product_key IS NULL OR btrim(p_product_key) = '' THEN
    RAISE EXCEPTION 'الصنف غير محدد' USING ERRCODE = '22023';
  END IF;
  IF p_level IS NULL OR p_level < 0 OR p_level = 'Infinity' OR p_level = 'NaN' THEN
    RAISE EXCEPTION 'حد إعادة الطلب غير صحيح' USING ERRCODE = '22023';
  END IF;
  INSERT INTO public.v2_statistics_product_settings (shop_id, product_key, reorder_level, updated_by)
  VALUES (p_shop_id, p_product_key, p_level, auth.uid()::text)
  ON CONFLICT (shop_id, product_key) DO UPDATE
     SET reorder_level = EXCLUDED.reorder_level, updated_by = EXCLUDED.updated_by, updated_at = now();
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_set_statistics_reorder(text, text, double precision) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_set_statistics_reorder(text, text, double precision) TO authenticated;
