-- What a station's login role needs on a plant's database, and no more: the six schemas'
-- tables (views included), sequences and routines, procedures as well as functions (GRANT ...
-- ON ALL FUNCTIONS leaves the procedures out), and the objects outside them that the library's
-- Oracle dialect calls. Run by the database's owner, after the extension, schema.sql and
-- routines.sql, and again after loading either of them (a new object carries no grant):
--
--   psql -X -v role=korvo_station -d korvo -f hostdb/pg/grants.sql
--
-- The role's name travels as psql's variable: :"role" quotes it as an identifier and :'role'
-- as a literal, whatever characters it holds.
\set ON_ERROR_STOP on
\if :{?role}
\else
DO $$ BEGIN RAISE EXCEPTION 'grants.sql: name the station role (psql -v role=NAME ...)'; END $$;
\endif

BEGIN;

GRANT USAGE ON SCHEMA korvo, korvo_fis, korvo_ven, korvo_pcp, korvo_mat, korvo_pec TO :"role";
GRANT SELECT, INSERT, UPDATE, DELETE
   ON ALL TABLES IN SCHEMA korvo, korvo_fis, korvo_ven, korvo_pcp, korvo_mat, korvo_pec TO :"role";
GRANT USAGE, SELECT
   ON ALL SEQUENCES IN SCHEMA korvo, korvo_fis, korvo_ven, korvo_pcp, korvo_mat, korvo_pec TO :"role";
GRANT EXECUTE
   ON ALL ROUTINES IN SCHEMA korvo, korvo_fis, korvo_ven, korvo_pcp, korvo_mat, korvo_pec TO :"role";

-- Oracle's DATE - DATE in days: the "-" operators of public and the functions behind them.
GRANT USAGE ON SCHEMA public TO :"role";
SELECT format('GRANT EXECUTE ON FUNCTION %s TO %I', p.oid::regprocedure, :'role')
  FROM pg_proc p
 WHERE p.pronamespace = 'public'::regnamespace AND p.proname = 'korvo_dias_entre'
\gexec

-- orafce: its functions come first on the library's search path, and DUAL is its table.
GRANT USAGE ON SCHEMA oracle TO :"role";
GRANT SELECT ON oracle.dual TO :"role";
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA oracle TO :"role";

COMMIT;
