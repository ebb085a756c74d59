-- The shop's shared print station: which registered device serves labels,
-- receipts and the drawer, and the queue of jobs the other devices send it.
-- Everything goes through v2_print_command, which checks its caller per action:
-- members read and queue, the owner and managers link devices, and only the
-- device holding a station's token claims and finishes its jobs. The token
-- itself is never stored, only its SHA-256.

CREATE TABLE IF NOT EXISTS public.v2_print_devices (
  shop_id text NOT NULL REFERENCES public.v2_shops (id) ON DELETE CASCADE,
  device_id text NOT NULL,
  name text NOT NULL DEFAULT '',
  resources text[] NOT NULL DEFAULT '{}',
  token_hash text NOT NULL,
  registered_by text,
  last_seen_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, device_id)
);

CREATE TABLE IF NOT EXISTS public.v2_print_settings (
  shop_id text PRIMARY KEY REFERENCES public.v2_shops (id) ON DELETE CASCADE,
  label_device_id text,
  receipt_device_id text,
  drawer_device_id text,
  updated_by text,
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.v2_print_jobs (
  shop_id text NOT NULL REFERENCES public.v2_shops (id) ON DELETE CASCADE,
  id text NOT NULL,
  resource text NOT NULL CHECK (resource IN ('label', 'receipt', 'drawer')),
  kind text NOT NULL CHECK (kind IN ('pdf', 'drawer')),
  payload jsonb NOT NULL,
  status text NOT NULL DEFAULT 'queued' CHECK (status IN ('queued', 'claimed', 'done', 'failed')),
  error text,
  sender_user_id text NOT NULL,
  claimed_by text,
  created_at timestamptz NOT NULL DEFAULT now(),
  claimed_at timestamptz,
  finished_at timestamptz,
  PRIMARY KEY (shop_id, id)
);
CREATE INDEX IF NOT EXISTS idx_v2_print_jobs_queue ON public.v2_print_jobs (shop_id, resource, created_at)
  WHERE status = 'queued';

ALTER TABLE public.v2_print_devices ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.v2_print_settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.v2_print_jobs ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.v2_print_devices, public.v2_print_settings, public.v2_print_jobs FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION private.v2_print_token_hash(p_token text)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT encode(sha256(convert_to(coalesce(p_token, ''), 'UTF8')), 'hex');
$$;

-- The station device of the caller's payload when its token matches; null otherwise.
CREATE OR REPLACE FUNCTION private.v2_print_station(p_shop_id text, p_payload jsonb)
RETURNS text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT d.device_id FROM public.v2_print_devices d
   WHERE d.shop_id = p_shop_id AND d.device_id = p_payload ->> 'device_id'
     AND length(coalesce(p_payload ->> 'token', '')) >= 32
     AND d.token_hash = private.v2_print_token_hash(p_payload ->> 'token');
$$;

-- Links the shop's resource to a station device (null: local use again).
CREATE OR REPLACE FUNCTION private.v2_print_link(p_shop_id text, p_resource text, p_device text)
RETURNS void LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE public.v2_print_settings
     SET label_device_id = CASE WHEN p_resource = 'label' THEN p_device ELSE label_device_id END,
         receipt_device_id = CASE WHEN p_resource = 'receipt' THEN p_device ELSE receipt_device_id END,
         drawer_device_id = CASE WHEN p_resource = 'drawer' THEN p_device ELSE drawer_device_id END,
         updated_by = auth.uid()::text, updated_at = now()
   WHERE shop_id = p_shop_id;
$$;

CREATE OR REPLACE FUNCTION public.v2_print_command(p_shop_id text, p_action text, p_payload jsonb DEFAULT '{}'::jsonb)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_payload jsonb := coalesce(p_payload, '{}'::jsonb);
  v_resource text := v_payload ->> 'resource';
  v_device text := nullif(btrim(coalesce(v_payload ->> 'device_id', '')), '');
  v_station text;
  v_settings public.v2_print_settings;
  v_job public.v2_print_jobs;
  v_size bigint;
BEGIN
  PERFORM public.v2_require_shop_access(p_shop_id);
  IF jsonb_typeof(v_payload) <> 'object' THEN
    RAISE EXCEPTION 'invalid print payload' USING ERRCODE = '22023';
  END IF;

  IF p_action IN ('register', 'configure') THEN
    IF NOT public.v2_user_manages_team(p_shop_id) THEN
      RAISE EXCEPTION 'ليس لديك صلاحية لتعديل إعدادات الطباعة المشتركة' USING ERRCODE = '42501';
    END IF;
    IF v_resource IS NULL OR v_resource NOT IN ('label', 'receipt', 'drawer') THEN
      RAISE EXCEPTION 'unknown print resource %', coalesce(v_resource, '') USING ERRCODE = '22023';
    END IF;
    INSERT INTO public.v2_print_settings (shop_id) VALUES (p_shop_id) ON CONFLICT (shop_id) DO NOTHING;
  END IF;

  CASE p_action
  WHEN 'settings' THEN
    SELECT * INTO v_settings FROM public.v2_print_settings WHERE shop_id = p_shop_id;
    RETURN jsonb_build_object(
      'devices', coalesce((SELECT jsonb_agg(jsonb_build_object(
                            'device_id', d.device_id, 'name', d.name,
                            'online', d.last_seen_at > now() - interval '15 seconds',
                            'resources', to_jsonb(d.resources)) ORDER BY d.name, d.device_id)
                             FROM public.v2_print_devices d WHERE d.shop_id = p_shop_id), '[]'::jsonb),
      'label_device_id', v_settings.label_device_id,
      'receipt_device_id', v_settings.receipt_device_id,
      'drawer_device_id', v_settings.drawer_device_id);

  WHEN 'register' THEN
    IF v_device IS NULL OR length(coalesce(v_payload ->> 'token', '')) < 32 THEN
      RAISE EXCEPTION 'invalid print station registration' USING ERRCODE = '22023';
    END IF;
    INSERT INTO public.v2_print_devices (shop_id, device_id, name, resources, token_hash, registered_by)
    VALUES (p_shop_id, v_device, left(coalesce(v_payload ->> 'name', ''), 200), ARRAY[v_resource],
            private.v2_print_token_hash(v_payload ->> 'token'), auth.uid()::text)
    ON CONFLICT (shop_id, device_id) DO UPDATE
       SET name = EXCLUDED.name, token_hash = EXCLUDED.token_hash, registered_by = EXCLUDED.registered_by,
           resources = CASE WHEN v_resource = ANY (v2_print_devices.resources) THEN v2_print_devices.resources
                            ELSE v2_print_devices.resources || v_resource END,
           last_seen_at = now();
    PERFORM private.v2_print_link(p_shop_id, v_resource, v_device);
    RETURN '{}'::jsonb;

  WHEN 'configure' THEN
    IF v_device IS NOT NULL AND NOT EXISTS (
        SELECT 1 FROM public.v2_print_devices d
         WHERE d.shop_id = p_shop_id AND d.device_id = v_device AND v_resource = ANY (d.resources)) THEN
      RAISE EXCEPTION 'الجهاز غير مسجل لهذا الاستخدام' USING ERRCODE = '22023';
    END IF;
    PERFORM private.v2_print_link(p_shop_id, v_resource, v_device);
    RETURN '{}'::jsonb;

  WHEN 'enqueue' THEN
    IF coalesce(v_payload ->> 'id', '') !~ '^[0-9a-f-]{36}$' THEN
      RAISE EXCEPTION 'invalid print job id' USING ERRCODE = '22023';
    END IF;
    IF v_payload ->> 'kind' = 'drawer' THEN
      v_resource := 'drawer';
    ELSIF v_payload ->> 'kind' = 'pdf' AND v_resource IN ('label', 'receipt')
          AND jsonb_typeof(v_payload -> 'pdf') = 'string' THEN
      -- Base64 of n bytes is 4 * ceil(n / 3) characters, less its padding.
      v_size := (length(v_payload ->> 'pdf') / 4) * 3
                - (length(v_payload ->> 'pdf') - length(rtrim(v_payload ->> 'pdf', '=')));
      IF v_size > 8388608 THEN
        RAISE EXCEPTION 'ملف الطباعة أكبر من 8 ميجابايت' USING ERRCODE = '22023';
      END IF;
    ELSE
      RAISE EXCEPTION 'invalid print job' USING ERRCODE = '22023';
    END IF;
    -- Finished jobs are kept a day for their senders, then dropped.
    DELETE FROM public.v2_print_jobs
     WHERE shop_id = p_shop_id AND status IN ('done', 'failed') AND finished_at < now() - interval '1 day';
    INSERT INTO public.v2_print_jobs (shop_id, id, resource, kind, payload, sender_user_id)
    VALUES (p_shop_id, v_payload ->> 'id', v_resource, v_payload ->> 'kind', v_payload, auth.uid()::text)
    ON CONFLICT (shop_id, id) DO NOTHING;
    RETURN '{}'::jsonb;

  WHEN 'status' THEN
    SELECT * INTO v_job FROM public.v2_print_jobs WHERE shop_id = p_shop_id AND id = v_payload ->> 'id';
    IF NOT FOUND THEN
      RETURN jsonb_build_object('status', 'missing', 'error', NULL);
    END IF;
    RETURN jsonb_build_object('status', v_job.status, 'error', v_job.error);

  WHEN 'claim' THEN
    v_station := private.v2_print_station(p_shop_id, v_payload);
    IF v_station IS NULL THEN
      RETURN jsonb_build_object('id', NULL);
    END IF;
    UPDATE public.v2_print_devices SET last_seen_at = now() WHERE shop_id = p_shop_id AND device_id = v_station;
    SELECT * INTO v_settings FROM public.v2_print_settings WHERE shop_id = p_shop_id;
    UPDATE public.v2_print_jobs j
       SET status = 'claimed', claimed_by = v_station, claimed_at = now()
     WHERE (j.shop_id, j.id) = (
             SELECT q.shop_id, q.id FROM public.v2_print_jobs q
              WHERE q.shop_id = p_shop_id AND q.status = 'queued'
                AND ((q.resource = 'label' AND v_settings.label_device_id = v_station)
                  OR (q.resource = 'receipt' AND v_settings.receipt_device_id = v_station)
                  OR (q.resource = 'drawer' AND v_settings.drawer_device_id = v_station))
              ORDER BY q.created_at, q.id
              LIMIT 1 FOR UPDATE SKIP LOCKED)
    RETURNING * INTO v_job;
    IF NOT FOUND THEN
      RETURN jsonb_build_object('id', NULL);
    END IF;
    RETURN jsonb_build_object('id', v_job.id, 'kind', v_job.kind, 'payload', v_job.payload);

  WHEN 'finish' THEN
    v_station := private.v2_print_station(p_shop_id, v_payload);
    IF v_station IS NULL THEN
      RAISE EXCEPTION 'print station token refused' USING ERRCODE = '42501';
    END IF;
    UPDATE public.v2_print_jobs
       SET status = CASE WHEN coalesce((v_payload ->> 'success')::boolean, false) THEN 'done' ELSE 'failed' END,
           error = CASE WHEN coalesce((v_payload ->> 'success')::boolean, false) THEN NULL
                        ELSE left(v_payload ->> 'error', 1000) END,
           payload = payload - 'pdf', finished_at = now()
     WHERE shop_id = p_shop_id AND id = v_payload ->> 'id' AND status = 'claimed' AND claimed_by = v_station;
    UPDATE public.v2_print_devices SET last_seen_at = now() WHERE shop_id = p_shop_id AND device_id = v_station;
    RETURN '{}'::jsonb;

  ELSE
    RAISE EXCEPTION 'unknown print action %', coalesce(p_action, '') USING ERRCODE = '22023';
  END CASE;
END
$$;

REVOKE EXECUTE ON FUNCTION private.v2_print_token_hash(text), private.v2_print_station(text, jsonb),
  private.v2_print_link(text, text, text),
  public.v2_print_command(text, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_print_command(text, text, jsonb) TO authenticated;
