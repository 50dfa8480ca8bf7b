-- sqlite3 as game scripts use it.
local T = {}

function T.exec_prepare_and_iterators()
    local db = assert(sqlite3.open_memory())
    assert(db:exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL, raw BLOB)") == sqlite3.OK)
    local st = assert(db:prepare("INSERT INTO t(name, score, raw) VALUES (?, ?, ?)"))
    assert(st:bind_values("ann", 1.5, "a\0b") == sqlite3.OK)
    assert(st:step() == sqlite3.DONE)
    assert(db:last_insert_rowid() == 1)
    st:reset()
    assert(st:bind(1, "bob") == sqlite3.OK)
    st:bind(2, 2)
    st:bind(3, nil)
    assert(st:step() == sqlite3.DONE)
    assert(st:finalize() == sqlite3.OK)
    assert(db:changes() == 1 and db:total_changes() == 2)

    local names = {}
    for row in db:nrows("SELECT name, score FROM t ORDER BY id") do names[#names + 1] = row.name .. row.score end
    assert(table.concat(names, ",") == "ann1.5,bob2", table.concat(names, ","))
    for id, name in db:urows("SELECT id, name FROM t WHERE id = 1") do assert(id == 1 and name == "ann") end
    for r in db:rows("SELECT raw FROM t WHERE id = 1") do assert(#r[1] == 3) end

    local named = assert(db:prepare("SELECT name FROM t WHERE score > :min"))
    named:bind_names({ min = 1.6 })
    assert(named:step() == sqlite3.ROW)
    assert(named:get_values()[1] == "bob")
    assert(named:get_named_values().name == "bob")
    assert(named:step() == sqlite3.DONE)
    named:finalize()

    local seen = {}
    local rc = db:exec("SELECT name FROM t ORDER BY id", function(ud, n, values, cols)
        seen[#seen + 1] = ud .. values[1] .. cols[1]
        return 0
    end, ">")
    assert(rc == sqlite3.OK and seen[1] == ">annname" and #seen == 2)
    assert(db:exec("SELECT 1 FROM t", function() return 1 end) == sqlite3.ABORT)
    assert(db:close() == sqlite3.OK)
end

function T.errors_are_results_and_callback_errors_propagate()
    local db = sqlite3.open_memory()
    local st, code, msg = db:prepare("SELECT * FROM missing")
    assert(st == nil and code == sqlite3.ERROR and msg:find("missing"))
    assert(db:errcode() == sqlite3.ERROR and db:errmsg():find("missing"))
    db:exec("CREATE TABLE t(a)"); db:exec("INSERT INTO t VALUES (1)")
    local ok, err = pcall(db.exec, db, "SELECT a FROM t", function() error("from callback") end)
    assert(not ok and err:find("from callback"))
    assert(db:busy_timeout(10) == sqlite3.OK)
    db:close()
    assert(not pcall(db.exec, db, "SELECT 1"))  -- closed
    local bad = sqlite3.open("/nonexistent-dir/x.db")
    assert(bad == nil)
end

return T
