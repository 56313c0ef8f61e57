-- Every value of the registry store, for people:
--   sqlite3 -readonly "${BRENMOOR_ROOT:-/var/lib/brenmoor}/registry.db" < scripts/registry.sql
-- One line per value: key path, value name, type (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, 7
-- REG_MULTI_SZ) and data: a REG_SZ as its text, anything else in hexadecimal (a REG_DWORD's four
-- bytes least significant first: 01000000 is 1). The store keeps names and texts as UTF-16; their
-- ASCII characters are shown.
WITH RECURSIVE
  path(id, text) AS (
    SELECT id, (SELECT group_concat(cast(substr(name, 2 * value - 1, 1) AS TEXT), '')
                FROM generate_series(1, length(name) / 2))
    FROM keys WHERE parent IS NULL
    UNION ALL
    SELECT k.id, path.text || '\' || (SELECT group_concat(cast(substr(k.name, 2 * value - 1, 1) AS TEXT), '')
                                      FROM generate_series(1, length(k.name) / 2))
    FROM keys k JOIN path ON k.parent = path.id)
SELECT path.text,
  (SELECT group_concat(cast(substr(v.name, 2 * value - 1, 1) AS TEXT), '') FROM generate_series(1, length(v.name) / 2)),
  v.type,
  CASE v.type WHEN 1 THEN
    (SELECT group_concat(cast(substr(v.data, 2 * value - 1, 1) AS TEXT), '')
     FROM generate_series(1, length(v.data) / 2 - 1))
  ELSE hex(v.data) END
FROM vals v JOIN path ON v.key = path.id
ORDER BY path.text, v.id;
