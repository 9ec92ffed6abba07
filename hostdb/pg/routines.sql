-- The host's stored routines on PostgreSQL, in the schemas where the library calls them. Load
-- after schema.sql; CREATE OR REPLACE, so loading again updates them.
--
-- PostgreSQL has no packages: the routine PACKAGE.NAME of a schema is the routine
-- "PACKAGE$NAME" of that schema (KORVO.PKG_KORVO.SET_EMPRESA is korvo.pkg_korvo$set_empresa),
-- an unquoted name, so any letter case reaches it. Routines of no package keep their name.
--
-- Session state (current company, NLS settings) lives in custom settings of the session
-- (set_config), as an Oracle package's variables live in the session: each connection has its
-- own. Like any SET, a change made inside a transaction that rolls back is undone.

------------------------------------------------------------------------------------------------
-- Oracle's date arithmetic
------------------------------------------------------------------------------------------------
-- DATE - DATE is a NUMBER of days in Oracle (fractional: twelve hours are 0.5), never an
-- interval. orafce adds days to a date (DATE + n, DATE - n) but leaves TIMESTAMP - TIMESTAMP
-- to the built-in. These operators take its place for sessions whose search_path puts public
-- ahead of pg_catalog, as the library's driver does; other sessions keep the built-in. orafce's
-- own DATE - DATE counts on the built-in inside, so ours replaces it too.
CREATE OR REPLACE FUNCTION public.korvo_dias_entre(P_FIM TIMESTAMP, P_INICIO TIMESTAMP) RETURNS NUMERIC
LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT (extract(epoch FROM P_FIM) - extract(epoch FROM P_INICIO)) / 86400
$$;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_operator o JOIN pg_namespace n ON n.oid = o.oprnamespace
                  WHERE n.nspname = 'public' AND o.oprname = '-'
                    AND o.oprleft = 'timestamp'::regtype AND o.oprright = 'timestamp'::regtype) THEN
    CREATE OPERATOR public.- (LEFTARG = TIMESTAMP, RIGHTARG = TIMESTAMP, FUNCTION = public.korvo_dias_entre);
  END IF;
  IF to_regtype('oracle.date') IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM pg_operator o JOIN pg_namespace n ON n.oid = o.oprnamespace
        WHERE n.nspname = 'public' AND o.oprname = '-'
          AND o.oprleft = 'oracle.date'::regtype AND o.oprright = 'oracle.date'::regtype) THEN
    EXECUTE 'CREATE FUNCTION public.korvo_dias_entre(P_FIM oracle.date, P_INICIO oracle.date)
             RETURNS NUMERIC LANGUAGE sql IMMUTABLE STRICT AS
             $f$ SELECT public.korvo_dias_entre(P_FIM::timestamp, P_INICIO::timestamp) $f$';
    EXECUTE 'CREATE OPERATOR public.- (LEFTARG = oracle.date, RIGHTARG = oracle.date,
                                       FUNCTION = public.korvo_dias_entre)';
  END IF;
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO: session settings, error texts
------------------------------------------------------------------------------------------------
-- The database clock for the routines: the session's korvo.relogio when a test fixed the
-- clock (the library's driver sets it), the statement's own time otherwise.
CREATE OR REPLACE FUNCTION KORVO.RELOGIO() RETURNS TIMESTAMP(0)
LANGUAGE sql STABLE AS $$
  SELECT COALESCE(CAST(NULLIF(current_setting('korvo.relogio', true), '') AS TIMESTAMP(0)),
                  date_trunc('second', statement_timestamp()::timestamp))
$$;

CREATE OR REPLACE PROCEDURE KORVO.SET_NLS_PARAMETERS()
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('korvo.nls_date_format', 'dd/mm/yyyy', false);
  PERFORM set_config('korvo.nls_numeric_characters', ',.', false);
  -- orafce's TO_CHAR(date) and TO_DATE read their default format from here.
  PERFORM set_config('orafce.nls_date_format', 'DD/MM/YYYY', false);
END;
$$;

CREATE OR REPLACE PROCEDURE KORVO.PKG_KORVO$SET_EMPRESA(P_EMPRESA NUMERIC)
LANGUAGE plpgsql AS $$
BEGIN
  IF P_EMPRESA IS NULL THEN
    RAISE EXCEPTION 'Empresa inválida: ''%''', '';
  END IF;
  PERFORM set_config('korvo.empresa', trunc(P_EMPRESA)::text, false);
END;
$$;

-- 0 until the session sets a company.
CREATE OR REPLACE FUNCTION KORVO.PKG_KORVO$GET_EMPRESA() RETURNS NUMERIC
LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('korvo.empresa', true), '')::numeric, 0)
$$;

-- "SCHEMA.TABLE" as Oracle names it, for a relation the engine names without its schema.
CREATE OR REPLACE FUNCTION KORVO.PKG_ERRO$NOME_TABELA(P_RELACAO OID) RETURNS TEXT
LANGUAGE sql STABLE AS $$
  SELECT upper(n.nspname || '.' || c.relname)
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE c.oid = P_RELACAO
$$;

-- The user's wording of a raw database error. Known engine errors become a Portuguese
-- explanation; anything else comes back unchanged. The raw text may be the primary message
-- alone or the whole report ("ERROR:  ...", DETAIL lines), so patterns are searched anywhere.
CREATE OR REPLACE FUNCTION KORVO.PKG_ERRO$MENSAGEM_ERRO(P_ERRO TEXT) RETURNS TEXT
LANGUAGE plpgsql STABLE AS $$
DECLARE
  m TEXT[];
  v_tabela TEXT;
  v_colunas TEXT;
BEGIN
  IF P_ERRO IS NULL THEN
    RETURN NULL;
  END IF;

  -- A unique index names the table and its columns; the message gives only the index name.
  m := regexp_match(P_ERRO, 'duplicate key value violates unique constraint "([^"]+)"');
  IF m IS NOT NULL THEN
    SELECT KORVO.PKG_ERRO$NOME_TABELA(i.indrelid),
           (SELECT string_agg(upper(a.attname), ', ' ORDER BY k.ord)
              FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
              JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum)
      INTO v_tabela, v_colunas
      FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid
     WHERE ic.relname = m[1]
     ORDER BY ic.relnamespace
     LIMIT 1;
    IF v_tabela IS NOT NULL THEN
      RETURN format('Registro duplicado: já existe um registro em %s com o mesmo valor de %s.',
                    v_tabela, v_colunas);
    END IF;
    RETURN P_ERRO;
  END IF;

  m := regexp_match(P_ERRO, 'null value in column "([^"]+)" of relation "([^"]+)" violates not-null constraint');
  IF m IS NOT NULL THEN
    SELECT KORVO.PKG_ERRO$NOME_TABELA(c.oid) INTO v_tabela
      FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
     WHERE c.relname = m[2] AND n.nspname LIKE 'korvo%'
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = m[1])
     ORDER BY n.nspname
     LIMIT 1;
    RETURN format('Campo obrigatório não informado: %s em %s.', upper(m[1]), coalesce(v_tabela, upper(m[2])));
  END IF;

  IF P_ERRO ~ 'violates foreign key constraint' THEN
    RETURN 'Operação não permitida: o registro está relacionado a outros cadastros.';
  END IF;

  m := regexp_match(P_ERRO, 'violates check constraint "([^"]+)"');
  IF m IS NOT NULL THEN
    RETURN format('Valor inválido: a regra de validação "%s" não foi atendida.', upper(m[1]));
  END IF;

  IF P_ERRO ~ '(could not obtain lock on row|canceling statement due to lock timeout|deadlock detected|could not serialize access)' THEN
    RETURN 'O registro está bloqueado por outro usuário ou estação. Aguarde alguns instantes e tente novamente.';
  END IF;

  m := regexp_match(P_ERRO, 'relation "([^"]+)" does not exist');
  IF m IS NOT NULL THEN
    RETURN format('Tabela ou visão inexistente no banco de dados: %s.', upper(m[1]));
  END IF;

  m := regexp_match(P_ERRO, 'column "?([^"\s]+)"? does not exist');
  IF m IS NOT NULL THEN
    RETURN format('Coluna inexistente no banco de dados: %s.', upper(m[1]));
  END IF;

  IF P_ERRO ~ 'No space left on device' THEN
    RETURN 'Espaço em disco esgotado: o banco de dados não pôde gravar a alteração.';
  END IF;

  IF P_ERRO ~ '(could not (read|write) block|could not (read from|write to) file|I/O error)' THEN
    RETURN 'Erro de leitura ou gravação no disco do banco de dados. Verifique o disco e tente novamente.';
  END IF;

  IF P_ERRO ~ 'cannot execute \w+ in a read-only transaction' THEN
    RETURN 'O banco de dados está disponível somente para leitura: a alteração não foi gravada.';
  END IF;

  RETURN P_ERRO;
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO_FIS: accounting inconsistencies
------------------------------------------------------------------------------------------------
CREATE OR REPLACE PROCEDURE KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL$GRAVA_INCONSISTENCIA()
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO
         (CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO)
  SELECT CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO
    FROM KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE
   ORDER BY ID_PENDENTE;
END;
$$;

CREATE OR REPLACE PROCEDURE KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL$ZERA_INCONSISTENCIA()
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE;
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO_VEN: label layouts
------------------------------------------------------------------------------------------------
CREATE OR REPLACE PROCEDURE KORVO_VEN.PKG_LAYOUT_EXP$SETAR_DATA_UTILIZACAO(P_ID_LAYOUT_EXP NUMERIC)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE KORVO_VEN.LAYOUT_EXP
     SET DATA_UTILIZACAO = KORVO.RELOGIO()
   WHERE ID_LAYOUT_EXP = round(P_ID_LAYOUT_EXP);
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO_MAT: integration log
------------------------------------------------------------------------------------------------
-- The client sends its local time as "dd/mm/yyyy  hh:mm:ss" with its regional separators; an
-- unreadable clock still keeps the entry, with DATAHORA null and the text as sent.
CREATE OR REPLACE FUNCTION KORVO_MAT.PKG_INTEGRACAO_LOG$DATA_CLIENTE(P_TEXTO TEXT) RETURNS TIMESTAMP(0)
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m TEXT[];
BEGIN
  IF P_TEXTO ~ '^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2})?$' THEN
    RETURN P_TEXTO::timestamp(0); -- a client that sent a date-time value, not text
  END IF;
  m := regexp_match(P_TEXTO, '^\s*(\d{1,2})\D(\d{1,2})\D(\d{4})\s+(\d{1,2})\D(\d{1,2})(?:\D(\d{1,2}))?\s*$');
  IF m IS NULL OR m[4]::int > 23 OR m[5]::int > 59 OR coalesce(m[6], '0')::int > 59 THEN
    RETURN NULL;
  END IF;
  RETURN make_timestamp(m[3]::int, m[2]::int, m[1]::int, m[4]::int, m[5]::int, coalesce(m[6], '0')::int);
EXCEPTION
  WHEN datetime_field_overflow THEN
    RETURN NULL;
END;
$$;

-- Empty texts are stored as NULL, as Oracle stores them.
CREATE OR REPLACE PROCEDURE KORVO_MAT.PKG_INTEGRACAO_LOG$INSERIR_LOG_ECOTRACE(
  P_ID_INTEGRACAO_RECURSO NUMERIC, P_DATAHORA TEXT, P_IDENTIFICADOR TEXT, P_CHAVE TEXT, P_SITUACAO TEXT,
  P_JSON_ENVIO TEXT, P_JSON_RETORNO TEXT, P_MENSAGEM_RETORNO TEXT)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO KORVO_MAT.INTEGRACAO_LOG_ECOTRACE
         (ID_INTEGRACAO_RECURSO, DATAHORA, DATAHORA_TEXTO, IDENTIFICADOR, CHAVE, SITUACAO,
          JSON_ENVIO, JSON_RETORNO, MENSAGEM_RETORNO, DATA_REGISTRO)
  VALUES (round(P_ID_INTEGRACAO_RECURSO), KORVO_MAT.PKG_INTEGRACAO_LOG$DATA_CLIENTE(P_DATAHORA),
          nullif(P_DATAHORA, ''), nullif(P_IDENTIFICADOR, ''), nullif(P_CHAVE, ''), nullif(P_SITUACAO, ''),
          nullif(P_JSON_ENVIO, ''), nullif(P_JSON_RETORNO, ''), nullif(P_MENSAGEM_RETORNO, ''),
          KORVO.RELOGIO());
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO_PCP: quartering
------------------------------------------------------------------------------------------------
-- P_BANDA: the side to undo (1 = A, 2 = B); 0 or null undoes both sides.
CREATE OR REPLACE PROCEDURE KORVO_PCP.PKG_QUARTEIO$ESTORNA_QUART_PESAGEM_CARCACA(
  P_ID_CARCACA_PESAGEM NUMERIC, P_BANDA NUMERIC DEFAULT 0)
LANGUAGE plpgsql AS $$
DECLARE
  v_banda NUMERIC := coalesce(round(P_BANDA), 0);
BEGIN
  DELETE FROM KORVO_PCP.QUARTEIO_CARCACA
   WHERE ID_CARCACA_PESAGEM = round(P_ID_CARCACA_PESAGEM)
     AND (v_banda = 0 OR BANDA = v_banda);
END;
$$;

------------------------------------------------------------------------------------------------
-- KORVO_PEC: slaughter lots
------------------------------------------------------------------------------------------------
-- The lot's head count comes from its pens; a lot without pens counts its registered animals.
CREATE OR REPLACE FUNCTION KORVO_PEC.PKG_LOTE_ABATE$QUANTIDADE_ANIMAIS_LOTE(P_ID_LOTE_ABATE NUMERIC)
RETURNS NUMERIC
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN P_ID_LOTE_ABATE IS NOT NULL THEN
           coalesce((SELECT sum(QUANTIDADE) FROM KORVO_PEC.LOTE_ABATE_CURRAL
                      WHERE ID_LOTE_ABATE = round(P_ID_LOTE_ABATE)),
                    (SELECT count(*) FROM KORVO_PEC.REGISTRO_ABATE
                      WHERE ID_LOTE_ABATE = round(P_ID_LOTE_ABATE)))
         END
$$;
