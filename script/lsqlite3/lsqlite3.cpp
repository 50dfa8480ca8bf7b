// Written in plain C style on purpose: Lua errors are raised from these
// functions, so no frame here owns anything that needs destroying, and no
// Lua error is raised while SQLite's own frames are on the stack.
#include "script/lsqlite3/lsqlite3.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace {

// Keys of the two metatables in the Lua registry. luaL_checkudata compares against them, so
// passing a statement where a database is expected raises an error before the memory is cast.
const char* kDbMeta = "sqlite3.db";
const char* kStmtMeta = "sqlite3.stmt";

// The userdata block for a database. A null db means closed: the block stays valid for as long as
// Lua holds it, even after the handle is gone.
struct Db {
    sqlite3* db;
};
// The userdata block for a statement. A null stmt means finalized, and each user has to test for
// it first.
struct Stmt {
    sqlite3_stmt* stmt;
    int dbRef;  // keeps the database userdata alive while the statement lives
};

// Raises a Lua error for a wrong type or a closed database, so callers can use the handle without
// a null test. close, isopen and the finalizer do not call it, because they must accept a closed
// one.
Db* CheckDb(lua_State* L, int idx) {
    Db* d = static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta));
    if (!d->db) luaL_argerror(L, idx, "attempt to use closed sqlite database");
    return d;
}
// The same gate for statements. As luaL_argerror does not return, the pointer is non-null past
// this point.
Stmt* CheckStmt(lua_State* L, int idx) {
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta));
    if (!s->stmt) luaL_argerror(L, idx, "attempt to use closed sqlite statement");
    return s;
}

// Pushes exactly one value, which the callers rely on when they store it with lua_rawseti or
// lua_setfield right after.
void PushColumn(lua_State* L, sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            // Lua numbers are normally doubles, so integers beyond 2^53 lose precision:
            // 9007199254740993 arrives as 9007199254740992.
            lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(st, i)));
            break;
        case SQLITE_FLOAT:
            lua_pushnumber(L, sqlite3_column_double(st, i));
            break;
        case SQLITE_TEXT:
            // The length comes from SQLite and not from a terminator, so text with embedded zero
            // bytes arrives whole.
            lua_pushlstring(L, reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                            sqlite3_column_bytes(st, i));
            break;
        case SQLITE_BLOB:
            lua_pushlstring(L, static_cast<const char*>(sqlite3_column_blob(st, i)),
                            sqlite3_column_bytes(st, i));
            break;
        default:
            // SQL NULL becomes nil, which leaves a gap in an array row and no key in a named one.
            lua_pushnil(L);
    }
}

// Binds the Lua value at idx to parameter n and returns SQLite's result code. Only an unsupported
// type raises. Strings are bound as text, so a blob read from one table and bound again is stored
// as text.
int BindValue(lua_State* L, sqlite3_stmt* st, int n, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return sqlite3_bind_null(st, n);
        case LUA_TBOOLEAN:
            // SQLite has no boolean type: true is stored as 1 and reads back as a number.
            return sqlite3_bind_int(st, n, lua_toboolean(L, idx));
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            // Whole numbers are bound as integers, so 3.0 becomes 3 while 2.5 stays a double. The
            // limit sits just under 2^63, about 9.22e18, and keeps the cast in range: 1e19 and
            // infinity go to the double branch, as does NaN, which fails the first comparison.
            if (std::floor(d) == d && std::fabs(d) < 9.2e18)
                return sqlite3_bind_int64(st, n, static_cast<sqlite3_int64>(d));
            return sqlite3_bind_double(st, n, d);
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Lua may collect the string
            // after this call, while the statement can be stepped much later.
            return sqlite3_bind_text(st, n, s, static_cast<int>(len), SQLITE_TRANSIENT);
        }
        default:
            return luaL_argerror(L, idx, "bind: nil, boolean, number or string expected");
    }
}

// ---- database ------------------------------------------------------------------

int PushDb(lua_State* L, sqlite3* db, int rc) {
    // On failure the script gets nil, message and code. SQLite can hand back a handle even when
    // opening fails, so it is closed here.
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        // The message belongs to the handle, so it is pushed, and thereby copied, before the
        // close. Without a handle the text comes from the code alone.
        lua_pushstring(L, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        lua_pushinteger(L, rc);
        sqlite3_close_v2(db);
        return 3;
    }
    // The handle is stored before the metatable is attached, so the finalizer cannot run on an
    // unset pointer.
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    d->db = db;
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// Opens for reading and writing and creates a missing file, so a mistyped path gives a new
// database and not an error.
int l_open(lua_State* L) {
    const char* file = luaL_checkstring(L, 1);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return PushDb(L, db, rc);
}

// Each call gives a separate database that lives until its connection closes.
int l_open_memory(lua_State* L) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(":memory:", &db);
    return PushDb(L, db, rc);
}

// Can be called twice: the second call finds a null handle and returns SQLITE_OK.
int db_close(lua_State* L) {
    Db* d = static_cast<Db*>(luaL_checkudata(L, 1, kDbMeta));
    int rc = SQLITE_OK;
    if (d->db) {
        rc = sqlite3_close_v2(d->db);  // deferred while statements live
        // Marks the userdata closed, so CheckDb rejects it and the finalizer skips it.
        d->db = nullptr;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int db_isopen(lua_State* L) {
    Db* d = static_cast<Db*>(luaL_checkudata(L, 1, kDbMeta));
    lua_pushboolean(L, d->db != nullptr);
    return 1;
}

// Reports on the most recent call on this connection, so read it before running anything else.
int db_errcode(lua_State* L) {
    lua_pushinteger(L, sqlite3_errcode(CheckDb(L, 1)->db));
    return 1;
}
int db_errmsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(CheckDb(L, 1)->db));
    return 1;
}
// Counts the rows changed by the latest insert, update or delete; total_changes counts since the
// connection was opened.
int db_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_changes(CheckDb(L, 1)->db));
    return 1;
}
int db_total_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_total_changes(CheckDb(L, 1)->db));
    return 1;
}
// Pushed as a number because a rowid has 64 bits and lua_Integer may be narrower.
int db_last_insert_rowid(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(CheckDb(L, 1)->db)));
    return 1;
}
// Left out, the timeout is 0 milliseconds, which turns waiting off.
int db_busy_timeout(lua_State* L) {
    Db* d = CheckDb(L, 1);
    lua_pushinteger(L, sqlite3_busy_timeout(d->db, static_cast<int>(luaL_optinteger(L, 2, 0))));
    return 1;
}
int db_interrupt(lua_State* L) {
    sqlite3_interrupt(CheckDb(L, 1)->db);
    return 0;
}

// exec with a callback: f(udata, ncols, values, names), a non-zero result
// aborts. The callback runs protected inside SQLite's frame; its error is
// raised only after sqlite3_exec has returned.
struct ExecCtx {
    lua_State* L;
    // Stack positions of the function and its user value. They are absolute, so they stay right
    // whatever is pushed above them.
    int fn, udata;
    int failed;  // callback raised: its message is on the stack
};

// Called by SQLite once for each result row. Builds the two tables afresh, calls the Lua function
// in protected mode and turns its result into SQLite's continue or abort signal.
int ExecCallback(void* p, int n, char** values, char** names) {
    ExecCtx* c = static_cast<ExecCtx*>(p);
    lua_State* L = c->L;
    lua_pushvalue(L, c->fn);
    lua_pushvalue(L, c->udata);
    lua_pushinteger(L, n);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        // NULL columns arrive as null pointers and leave gaps, which is why the column count is
        // passed too. Other values arrive as text, so 42 reaches the script as "42".
        if (values[i])
            lua_pushstring(L, values[i]);
        else
            lua_pushnil(L);
        // Shifts SQLite's count from 0 to Lua's from 1.
        lua_rawseti(L, -2, i + 1);
    }
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    if (lua_pcall(L, 4, 1, 0) != 0) {
        // The error message stays on top of the stack, and the non-zero return stops SQLite so
        // that db_exec can raise it.
        c->failed = 1;
        return 1;
    }
    // A callback that returns nothing gives nil, which counts as 0 and continues. The result is
    // popped so that the stack does not grow with each row.
    int r = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return r;
}

int db_exec(lua_State* L) {
    Db* d = CheckDb(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    // Without a callback, rows are discarded and SQL errors come back as a code, not as a raised
    // error.
    if (lua_isnoneornil(L, 3)) {
        lua_pushinteger(L, sqlite3_exec(d->db, sql, nullptr, nullptr, nullptr));
        return 1;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    // Fixes the stack at four slots: a missing user value becomes nil, and ExecCtx can name 3 and
    // 4.
    lua_settop(L, 4);
    ExecCtx c{L, 3, 4, 0};
    int rc = sqlite3_exec(d->db, sql, ExecCallback, &c, nullptr);
    // Raises the callback's own error, already on top. If the callback stopped by returning
    // non-zero, the script gets SQLITE_ABORT instead.
    if (c.failed) return lua_error(L);
    lua_pushinteger(L, rc);
    return 1;
}

int db_prepare(lua_State* L) {
    Db* d = CheckDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    sqlite3_stmt* st = nullptr;
    // With no tail pointer passed, just the first statement in the text is compiled.
    int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(len), &st, nullptr);
    // Blank or comment-only SQL gives SQLITE_OK with no statement and also ends up here. The
    // results are nil, code, message, where opening returns nil, message, code.
    if (rc != SQLITE_OK || !st) {
        if (st) sqlite3_finalize(st);
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, sqlite3_errmsg(d->db));
        return 3;
    }
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    s->stmt = st;
    lua_pushvalue(L, 1);
    // The registry reference stops Lua from collecting the database userdata while the script
    // holds only the statement.
    s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// ---- statements -----------------------------------------------------------------

int stmt_finalize(lua_State* L) {
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmtMeta));
    int rc = SQLITE_OK;
    if (s->stmt) {
        // The code reports the statement's last failed step, if there was one; the statement is
        // destroyed either way.
        rc = sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
        // Gives up the hold on the database userdata. Clearing stmt first makes a second call skip
        // this block and return SQLITE_OK.
        luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
        s->dbRef = LUA_NOREF;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int stmt_isopen(lua_State* L) {
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmtMeta));
    lua_pushboolean(L, s->stmt != nullptr);
    return 1;
}

// Returns the raw code, to be compared with sqlite3.ROW or sqlite3.DONE; errors are not raised.
int stmt_step(lua_State* L) {
    lua_pushinteger(L, sqlite3_step(CheckStmt(L, 1)->stmt));
    return 1;
}
// Rewinds the statement but keeps its bound values.
int stmt_reset(lua_State* L) {
    lua_pushinteger(L, sqlite3_reset(CheckStmt(L, 1)->stmt));
    return 1;
}
int stmt_columns(lua_State* L) {
    lua_pushinteger(L, sqlite3_column_count(CheckStmt(L, 1)->stmt));
    return 1;
}
int stmt_bind_parameter_count(lua_State* L) {
    lua_pushinteger(L, sqlite3_bind_parameter_count(CheckStmt(L, 1)->stmt));
    return 1;
}
int stmt_get_value(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    int i = static_cast<int>(luaL_checkinteger(L, 2));
    // Columns count from 0 here, so three columns accept 0 to 2, while the tables from get_values
    // start at 1.
    if (i < 0 || i >= sqlite3_column_count(st)) luaL_argerror(L, 2, "index out of range");
    PushColumn(L, st, i);
    return 1;
}
int stmt_get_name(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    int i = static_cast<int>(luaL_checkinteger(L, 2));
    if (i < 0 || i >= sqlite3_column_count(st)) luaL_argerror(L, 2, "index out of range");
    lua_pushstring(L, sqlite3_column_name(st, i));
    return 1;
}

void PushRowArray(lua_State* L, sqlite3_stmt* st) {
    // sqlite3_data_count is 0 when no row is current, so the result is then an empty table.
    int n = sqlite3_data_count(st);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        PushColumn(L, st, i);
        lua_rawseti(L, -2, i + 1);
    }
}
void PushRowNamed(lua_State* L, sqlite3_stmt* st) {
    int n = sqlite3_data_count(st);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        PushColumn(L, st, i);
        // Columns of the same name share a key and the later one wins; aliases in the SQL keep
        // them apart.
        lua_setfield(L, -2, sqlite3_column_name(st, i));
    }
}

int stmt_get_values(lua_State* L) {
    PushRowArray(L, CheckStmt(L, 1)->stmt);
    return 1;
}
int stmt_get_named_values(lua_State* L) {
    PushRowNamed(L, CheckStmt(L, 1)->stmt);
    return 1;
}
int stmt_get_uvalues(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    int n = sqlite3_data_count(st);
    // Lua guarantees a C function just 20 free slots, so a wide row has to reserve room first.
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) PushColumn(L, st, i);
    return n;
}
int stmt_get_names(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    // Uses the column count and not the data count, so names are available before the first step.
    int n = sqlite3_column_count(st);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(st, i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int stmt_bind(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    // Parameters count from 1, as in SQLite. A missing third argument binds NULL.
    if (n < 1 || n > sqlite3_bind_parameter_count(st)) luaL_argerror(L, 2, "parameter index out of range");
    lua_pushinteger(L, BindValue(L, st, n, 3));
    return 1;
}

int stmt_bind_values(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    int top = lua_gettop(L);
    // The statement itself is argument 1, hence top - 1. An explicit nil counts: bind_values(5,
    // nil) has top 3 and suits a statement with two parameters.
    if (top - 1 != sqlite3_bind_parameter_count(st))
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", top - 1,
                          sqlite3_bind_parameter_count(st));
    for (int i = 2; i <= top; ++i) {
        int rc = BindValue(L, st, i - 1, i);
        // Stops at the first failure; values bound before it stay bound.
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Names without their ":", "$" or "@" prefix; "?NNN" by number.
int stmt_bind_names(lua_State* L) {
    sqlite3_stmt* st = CheckStmt(L, 1)->stmt;
    luaL_checktype(L, 2, LUA_TTABLE);
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        // Skips the prefix, so ":id" reads the key "id". A plain "?" has no name and "?3" no
        // listed prefix, so both read the table by number. A missing key gives nil and binds NULL.
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, i);
        int rc = BindValue(L, st, i, -1);
        // Safe to pop at once, as BindValue had SQLite copy any string.
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmt_gc(lua_State* L) {
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, 1));
    // A statement closed earlier has a null pointer and is not finalized again.
    if (s && s->stmt) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    return 0;
}

int db_gc(lua_State* L) {
    Db* d = static_cast<Db*>(lua_touserdata(L, 1));
    if (d && d->db) {
        // The v2 close waits for remaining statements, so Lua may collect the two userdata in
        // either order.
        sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
    return 0;
}

int stmt_tostring(lua_State* L) {
    // Prints the userdata address and skips CheckStmt, so a closed statement can still be printed.
    lua_pushfstring(L, "sqlite statement (%p)", lua_touserdata(L, 1));
    return 1;
}
int db_tostring(lua_State* L) {
    lua_pushfstring(L, "sqlite database (%p)", lua_touserdata(L, 1));
    return 1;
}

// ---- iterators ------------------------------------------------------------------
// kind: 0 rows (arrays), 1 nrows (named), 2 urows (unpacked). Upvalues: the
// statement userdata, its kind and whether the iterator owns it.
int IterStep(lua_State* L) {
    // No type check is needed: PushIter put this userdata in the upvalue after its callers had
    // verified or created it.
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, lua_upvalueindex(1)));
    int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    int owned = lua_toboolean(L, lua_upvalueindex(3));
    // Ends the loop if the statement was finalized, whether by this iterator or by the script in
    // the loop body.
    if (!s->stmt) return 0;
    int rc = sqlite3_step(s->stmt);
    if (rc == SQLITE_ROW) {
        if (kind == 0) {
            PushRowArray(L, s->stmt);
            return 1;
        }
        if (kind == 1) {
            PushRowNamed(L, s->stmt);
            return 1;
        }
        int n = sqlite3_data_count(s->stmt);
        luaL_checkstack(L, n, "too many columns");
        for (int i = 0; i < n; ++i) PushColumn(L, s->stmt, i);
        return n;
    }
    // Reached on completion and on error alike. An owned statement is destroyed at once; a
    // borrowed one is rewound so the script can run it again. rc was saved before, so the outcome
    // is still reported below.
    if (owned) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    } else {
        sqlite3_reset(s->stmt);
    }
    if (rc == SQLITE_DONE) return 0;
    return luaL_error(L, "sqlite step error (%d)", rc);
}

// Pushes the upvalues in the order IterStep reads them. The closure holds the statement userdata,
// so it lives as long as the loop does.
int PushIter(lua_State* L, int stmtIdx, int kind, int owned) {
    lua_pushvalue(L, stmtIdx);
    lua_pushinteger(L, kind);
    lua_pushboolean(L, owned);
    lua_pushcclosure(L, IterStep, 3);
    return 1;
}

int DbIter(lua_State* L, int kind) {
    CheckDb(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments so that the positions below are fixed.
    lua_settop(L, 2);
    lua_pushcfunction(L, db_prepare);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    // db_prepare runs through lua_call to get a stack frame of its own. Three results are
    // requested: success gives the statement and two nils, failure gives nil, code and message,
    // which is why the message is at -1.
    lua_call(L, 2, 3);
    if (lua_isnil(L, -3)) return luaL_error(L, "%s", lua_tostring(L, -1));
    // Removes the two nils, leaving the statement on top for PushIter.
    lua_pop(L, 2);
    return PushIter(L, lua_gettop(L), kind, 1);
}
int db_rows(lua_State* L) {
    return DbIter(L, 0);
}
int db_nrows(lua_State* L) {
    return DbIter(L, 1);
}
int db_urows(lua_State* L) {
    return DbIter(L, 2);
}
int stmt_rows(lua_State* L) {
    CheckStmt(L, 1);
    // Borrowed, not owned. There is no reset first, so iteration goes on from wherever the
    // statement stands.
    return PushIter(L, 1, 0, 0);
}
int stmt_nrows(lua_State* L) {
    CheckStmt(L, 1);
    return PushIter(L, 1, 1, 0);
}
int stmt_urows(lua_State* L) {
    CheckStmt(L, 1);
    return PushIter(L, 1, 2, 0);
}

int l_version(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}
int l_complete(lua_State* L) {
    // Tells whether the text ends in a complete statement, not whether the SQL is valid.
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

// Some functions appear under two names, such as exec and execute. The null pair ends the list and
// must stay last.
const luaL_Reg kDbMethods[] = {
    {"close", db_close},
    {"isopen", db_isopen},
    {"exec", db_exec},
    {"execute", db_exec},
    {"prepare", db_prepare},
    {"errcode", db_errcode},
    {"error_code", db_errcode},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"changes", db_changes},
    {"total_changes", db_total_changes},
    {"last_insert_rowid", db_last_insert_rowid},
    {"busy_timeout", db_busy_timeout},
    {"interrupt", db_interrupt},
    {"rows", db_rows},
    {"nrows", db_nrows},
    {"urows", db_urows},
    {nullptr, nullptr},
};

// close and finalize are the same function, so either may be called first.
const luaL_Reg kStmtMethods[] = {
    {"bind", stmt_bind},
    {"bind_values", stmt_bind_values},
    {"bind_names", stmt_bind_names},
    {"bind_parameter_count", stmt_bind_parameter_count},
    {"step", stmt_step},
    {"reset", stmt_reset},
    {"finalize", stmt_finalize},
    {"close", stmt_finalize},
    {"isopen", stmt_isopen},
    {"columns", stmt_columns},
    {"get_value", stmt_get_value},
    {"get_name", stmt_get_name},
    {"get_names", stmt_get_names},
    {"get_values", stmt_get_values},
    {"get_named_values", stmt_get_named_values},
    {"get_uvalues", stmt_get_uvalues},
    {"rows", stmt_rows},
    {"nrows", stmt_nrows},
    {"urows", stmt_urows},
    {nullptr, nullptr},
};

const luaL_Reg kFunctions[] = {
    {"open", l_open},   {"open_memory", l_open_memory}, {"version", l_version}, {"complete", l_complete},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    int value;
};
// Result codes and column types share this table and their numbers overlap: ERROR and INTEGER are
// both 1. Compare a value only with names of its own kind.
const Constant kConstants[] = {
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"AUTH", SQLITE_AUTH},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    {"INTEGER", SQLITE_INTEGER},
    {"FLOAT", SQLITE_FLOAT},
    {"TEXT", SQLITE_TEXT},
    {"BLOB", SQLITE_BLOB},
    {"NULL", SQLITE_NULL},
};

void NewMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc, lua_CFunction tostr) {
    luaL_newmetatable(L, name);
    lua_newtable(L);
    // A null name makes luaL_register fill the table on top of the stack. The methods sit in a
    // table apart from the metatable, so a script cannot reach __gc through an object.
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, tostr);
    lua_setfield(L, -2, "__tostring");
    // Restores the stack; the registry keeps the metatable.
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L) {
    // Both metatables exist before any function that attaches them can be called.
    NewMeta(L, kDbMeta, kDbMethods, db_gc, db_tostring);
    NewMeta(L, kStmtMeta, kStmtMethods, stmt_gc, stmt_tostring);
    // Creates the global sqlite3 table and leaves it on top, where the loop adds the constants.
    luaL_register(L, "sqlite3", kFunctions);
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    // Also reachable as require("lsqlite3").
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    // The module table lies just below _LOADED, and the copy pushed here is consumed by the next
    // call.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "lsqlite3");
    lua_pop(L, 1);
    return 1;
}
