-- The checks every booking runs, kept as they decide but with their plans kept
-- by the session. A procedure of LANGUAGE sql that is not inlined (as none with
-- SECURITY DEFINER is) is parsed and planned again on every call: the caller's
-- memberships, the shop access and the action rights cost a booking of a sale
-- about as much as its rows. Written in plpgsql, each keeps its plans; a check
-- that decides early returns before the queries it no longer needs.

CREATE OR REPLACE FUNCTION private.v2_caller_memberships()
RETURNS SETOF public.v2_shop_members LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT * FROM public.v2_shop_members m
   WHERE m.user_id = auth.uid()::text AND m.is_active AND NOT m.added_by_owner;
END
$$;

CREATE OR REPLACE FUNCTION public.v2_user_can_access_shop(p_shop_id text)
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.uid() IS NULL OR p_shop_id IS NULL THEN
    RETURN false;
  END IF;
  IF public.v2_user_owns_shop(p_shop_id) THEN
    RETURN true;
  END IF;
  RETURN EXISTS (SELECT 1 FROM private.v2_caller_memberships() m WHERE m.shop_id = p_shop_id);
END
$$;

CREATE OR REPLACE FUNCTION public.v2_user_may_perform(p_shop_id text, p_action_key text)
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.uid() IS NULL OR p_shop_id IS NULL THEN
    RETURN false;
  END IF;
  IF public.v2_user_owns_shop(p_shop_id) THEN
    RETURN true;
  END IF;
  RETURN coalesce((SELECT public.v2_permissions_allow(to_jsonb(m), p_action_key)
                     FROM private.v2_caller_memberships() m WHERE m.shop_id = p_shop_id LIMIT 1), false);
END
$$;

CREATE OR REPLACE FUNCTION private.v2_plan_sums(
  p_rows jsonb, OUT cash double precision, OUT cash_size double precision, OUT people integer,
  OUT person_amount double precision, OUT kinds text[])
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  SELECT coalesce(sum(a) FILTER (WHERE k IN ('account', 'drawer')), 0),
         coalesce(sum(abs(a)) FILTER (WHERE k IN ('account', 'drawer')), 0),
         (count(*) FILTER (WHERE k = 'person'))::integer,
         coalesce(sum(abs(a)) FILTER (WHERE k = 'person'), 0),
         coalesce(array_agg(DISTINCT k) FILTER (WHERE k IS NOT NULL), ARRAY[]::text[])
    INTO cash, cash_size, people, person_amount, kinds
    FROM (SELECT r->>'kind' AS k,
                 CASE r->>'kind' WHEN 'account' THEN (r->>'delta')::double precision
                                 ELSE (r->>'amount')::double precision END AS a
            FROM jsonb_array_elements(coalesce(p_rows, '[]'::jsonb)) AS x(r)) s;
END
$$;

-- Several queued operations booked in one call, in their order: each as its own
-- call of its procedure would book it (the procedure checks the shop, the rights
-- and the plan as ever), in a subtransaction of its own, so that one refused
-- leaves the others booked. p_calls: [{"procedure", "args": the procedure's named
-- arguments}]. Answers one outcome per call, in their order: {"result": what the
-- procedure answered} or {"code", "message", "details", "hint"} of its error.
CREATE OR REPLACE FUNCTION public.v2_book_plans(p_calls jsonb)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SET search_path = public, pg_temp AS $$
DECLARE
  c jsonb;
  a jsonb;
  v_result integer;
  v_outcomes jsonb := '[]'::jsonb;
  v_code text;
  v_message text;
  v_details text;
  v_hint text;
BEGIN
  IF jsonb_typeof(p_calls) IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION 'p_calls must be an array of calls' USING ERRCODE = '22023';
  END IF;
  FOR c IN SELECT value FROM jsonb_array_elements(p_calls) LOOP
    a := coalesce(c->'args', '{}'::jsonb);
    BEGIN
      IF c->>'procedure' = 'v2_book_sale' THEN
        v_result := public.v2_book_sale(a->>'p_shop_id', a->>'p_operation_id', a->>'p_device_id', a->'p_context',
                                        a->'p_plan');
      ELSIF c->>'procedure' = 'v2_book_purchase' THEN
        v_result := public.v2_book_purchase(a->>'p_shop_id', a->>'p_operation_id', a->>'p_device_id',
                                            a->'p_context', a->'p_plan');
      ELSIF c->>'procedure' = 'v2_book_resource_charge' THEN
        v_result := public.v2_book_resource_charge(a->>'p_shop_id', a->>'p_operation_id', a->>'p_device_id',
                                                   a->'p_context', a->'p_plan');
      ELSIF c->>'procedure' = 'v2_book_cash_move' THEN
        v_result := public.v2_book_cash_move(a->>'p_shop_id', a->>'p_operation_id', a->>'p_device_id',
                                             a->'p_context', a->'p_plan');
      ELSE
        RAISE EXCEPTION 'public.% books no plan', coalesce(c->>'procedure', '') USING ERRCODE = '42883';
      END IF;
      v_outcomes := v_outcomes || jsonb_build_array(jsonb_build_object('result', v_result));
    EXCEPTION WHEN OTHERS THEN
      GET STACKED DIAGNOSTICS v_code = RETURNED_SQLSTATE, v_message = MESSAGE_TEXT, v_details = PG_EXCEPTION_DETAIL,
                              v_hint = PG_EXCEPTION_HINT;
      v_outcomes := v_outcomes || jsonb_build_array(jsonb_build_object(
        'code', v_code, 'message', v_message, 'details', nullif(v_details, ''), 'hint', nullif(v_hint, '')));
    END;
  END LOOP;
  RETURN v_outcomes;
END
$$;

REVOKE EXECUTE ON FUNCTION public.v2_book_plans(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.v2_book_plans(jsonb) TO authenticated;
