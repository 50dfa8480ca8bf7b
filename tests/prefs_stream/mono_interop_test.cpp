// Files shared with a real .NET runtime (Debian's mono): a small C# program,
// compiled during the test, writes dictionaries with BinaryFormatter for us
// to read and prints what it reads from ours, in the same canonical text as
// prefstest::Describe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "PrefsTestUtil.h"
#include "common/TempDir.h"
#include "support/NrbfDictionary.h"
#include "support/StreamPrefs.h"

namespace fs = std::filesystem;

namespace {

// Run with "write" and a directory, the program creates the dictionaries there; otherwise it
// describes each file named after the first argument. Its Describe has to match
// prefstest::Describe character for character, including the .NET type name as the kind, so a
// change to one needs the same change in the other. An exception while reading becomes an "error"
// line and the exit status stays 0, so it surfaces as a text difference and not as a failed
// command.
const char* const PROGRAM = R"CS(
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

[Serializable] class Point { public int X = 1; public int Y = 2; }

static class Interop {
    static string Hex(byte[] b) {
        var sb = new StringBuilder();
        foreach (var x in b) sb.Append(x.ToString("x2"));
        return sb.ToString();
    }

    static string Describe(Dictionary<string, object> d) {
        var sb = new StringBuilder();
        var arrays = new List<KeyValuePair<byte[], string>>();
        foreach (var kv in d) {
            string k = Hex(Encoding.UTF8.GetBytes(kv.Key));
            object v = kv.Value;
            string text;
            if (v == null) text = "null";
            else if (v is bool) text = (bool)v ? "True" : "False";
            else if (v is float) text = BitConverter.ToInt32(BitConverter.GetBytes((float)v), 0).ToString("X8");
            else if (v is double) text = BitConverter.DoubleToInt64Bits((double)v).ToString("X16");
            else if (v is decimal) text = ((decimal)v).ToString(CultureInfo.InvariantCulture);
            else if (v is char) text = ((int)(char)v).ToString(CultureInfo.InvariantCulture);
            else if (v is string) text = Hex(Encoding.UTF8.GetBytes((string)v));
            else if (v is byte[]) {
                var b = (byte[])v;
                text = null;
                foreach (var a in arrays) if (object.ReferenceEquals(a.Key, b)) text = "same-as:" + a.Value;
                if (text == null) { arrays.Add(new KeyValuePair<byte[], string>(b, k)); text = Hex(b); }
            }
            else text = Convert.ToString(v, CultureInfo.InvariantCulture);
            sb.Append(k).Append('\t').Append(v == null ? "null" : v.GetType().Name).Append('\t').Append(text).Append('\n');
        }
        return sb.ToString();
    }

    static void Save(string dir, string name, object graph) {
        using (var f = File.Create(Path.Combine(dir, name))) new BinaryFormatter().Serialize(f, graph);
    }

    static void Write(string dir) {
        var all = new Dictionary<string, object>();
        all["bool.t"] = true;
        all["bool.f"] = false;
        all["byte"] = (byte)255;
        all["sbyte"] = (sbyte)-128;
        all["char.ascii"] = 'A';
        all["char.two"] = '\u07FF';
        all["char.three"] = '\u0800';
        all["char.max"] = '\uFFFF';
        all["char.zero"] = '\0';
        all["i16"] = short.MinValue;
        all["u16"] = ushort.MaxValue;
        all["i32"] = int.MinValue;
        all["u32"] = uint.MaxValue;
        all["i64"] = long.MinValue;
        all["u64"] = ulong.MaxValue;
        all["float.nan"] = float.NaN;
        all["float.negzero"] = BitConverter.ToSingle(new byte[] {0, 0, 0, 0x80}, 0);
        all["float.denorm"] = float.Epsilon;
        all["double.inf"] = double.NegativeInfinity;
        all["double.pi"] = Math.PI;
        all["dec.scale"] = 1.50m;
        all["dec.min"] = decimal.MinValue;
        all["dec.tiny"] = 0.0000000000000000000000000001m;
        all["str.empty"] = "";
        all["str.unicode"] = "h\u00e9llo \u4e2d \U0001F600";
        all["str.long"] = new string('x', 20000);
        all["bytes.empty"] = new byte[0];
        all["bytes.some"] = new byte[] {0, 1, 254, 255};
        all["null"] = null;
        Save(dir, "all_kinds.bin", all);

        Save(dir, "empty_new.bin", new Dictionary<string, object>());
        var cleared = new Dictionary<string, object>();
        cleared["x"] = 1;
        cleared.Clear();
        Save(dir, "cleared.bin", cleared);

        var removal = new Dictionary<string, object>();
        removal["a"] = 1;
        removal["b"] = 2;
        removal["c"] = 3;
        removal.Remove("b");
        removal["z"] = 26;
        Save(dir, "after_removal.bin", removal);

        var shared = new Dictionary<string, object>();
        string s = "shared";
        byte[] arr = {1, 2};
        shared["k1"] = s;
        shared["k2"] = s;
        shared["b1"] = arr;
        shared["b2"] = arr;
        shared[""] = "empty key";
        shared["nul"] = null;
        Save(dir, "shared_refs.bin", shared);

        var many = new Dictionary<string, object>();
        for (int i = 0; i < 200; i++) many["key" + i] = i;
        Save(dir, "many.bin", many);

        var ordinal = new Dictionary<string, object>(StringComparer.Ordinal);
        ordinal["k"] = 1;
        Save(dir, "ordinal_comparer.bin", ordinal);

        var user = new Dictionary<string, object>();
        user["p"] = new Point();
        Save(dir, "user_class_value.bin", user);
        var when = new Dictionary<string, object>();
        when["when"] = new DateTime(2020, 1, 1);
        Save(dir, "datetime_value.bin", when);
        Save(dir, "root_is_a_list.bin", new List<int> {1});
    }

    static int Main(string[] args) {
        if (args[0] == "write") { Write(args[1]); return 0; }
        for (int i = 1; i < args.Length; i++) {
            Console.Out.Write("== " + Path.GetFileName(args[i]) + "\n");
            try {
                using (var f = File.OpenRead(args[i]))
                    Console.Out.Write(Describe((Dictionary<string, object>)new BinaryFormatter().Deserialize(f)));
            } catch (Exception e) {
                Console.Out.Write("error " + e.GetType().Name + "\n");
            }
        }
        return 0;
    }
}
)CS";

// The shell returns 0 only if both the runtime and the C# compiler are found; the tests need mcs
// to build the program and mono to run it.
bool HaveMono() {
    return std::system("command -v mono >/dev/null 2>&1 && command -v mcs >/dev/null 2>&1") == 0;
}

// Wraps a path in single quotes for the shell. A quote inside has to close the string, add an
// escaped quote and open it again: it's becomes 'it'\''s'.
std::string Quote(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output of a shell command; fails the test on a non-zero status.
std::string Shell(const std::string& cmd) {
    std::string out;
    // Error output is merged in so that compiler messages reach the failure text. It also becomes
    // part of the returned string, so a warning printed by mono would show up in the comparisons.
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f) {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string, so the failure is recorded and the caller carries on with empty output.
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // pclose waits for the command to end and must come after the output is drained, since a
    // command still writing to a closed pipe could be killed.
    int status = pclose(f);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
}

// The compiled program, cached in the build tree by the source's hash so
// that the test processes compile it once.
fs::path Program() {
    // Outside a build that sets the variable, the cache goes under the system's temporary
    // directory.
    const char* bin = std::getenv("QEL_BINARY_DIR");
    fs::path cache = fs::path(bin ? bin : fs::temp_directory_path().string()) / "test-cache";
    fs::create_directories(cache);
    // The hash is taken over the text, not the pointer, so editing the C# source gives a new name
    // and an old executable is not picked up for it.
    const std::string name = "stream_prefs_interop_" + std::to_string(std::hash<std::string>()(PROGRAM));
    fs::path exe = cache / (name + ".exe");
    if (fs::exists(exe)) return exe;
    qeltest::TempDir tmp("cs");
    qeltest::WriteFile(tmp / "Interop.cs", PROGRAM);
    Shell("mcs -nologo -out:" + Quote(tmp / "Interop.exe") + " " + Quote(tmp / "Interop.cs"));
    // Renamed into place, so parallel tests never run a half-written file.
    fs::path part = cache / (name + "." + std::to_string(::getpid()) + ".part");
    // The process id keeps parallel processes from writing the same partial file, and it lies in
    // the cache directory because a rename cannot cross file systems. If compilation failed, Shell
    // has only recorded it; the copy then throws for want of a source file and ends the test.
    fs::copy_file(tmp / "Interop.exe", part, fs::copy_options::overwrite_existing);
    fs::rename(part, exe);
    return exe;
}

// What mono reads from each file: "== name" and the file's lines.
std::string MonoRead(const std::vector<fs::path>& files) {
    std::string cmd = "mono " + Quote(Program());
    // Main tests its first argument only for "write" and starts its loop at the second, so this
    // word mainly fills that position; without it the first file would be skipped.
    cmd += " read";
    for (const auto& f : files) cmd += " " + Quote(f);
    return Shell(cmd);
}

// Builds the same header that the C# Main prints before each file. The body brings its own line
// ends, so an empty dictionary is the header line alone.
std::string Section(const std::string& name, const std::string& body) {
    return "== " + name + "\n" + body;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::string s = qeltest::ReadFile(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A failed read gives an empty vector, just as an empty dictionary does. Callers that must tell
// the two apart pass error, which is set to the message on failure and to an empty string on
// success.
std::vector<qel::PrefEntry> Read(const fs::path& p, std::string* error = nullptr) {
    auto read = qel::nrbf::ReadDictionary(Bytes(p));
    if (error) *error = read ? "" : read.error().message;
    return read ? std::move(read).value() : std::vector<qel::PrefEntry>{};
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define REQUIRE_MONO() \
    if (!HaveMono())   \
    GTEST_SKIP() << "mono (mono-devel) is not installed; skipping the .NET interoperability test"

}  // namespace

// What mono writes, we read as mono itself reads it.
TEST(MonoInterop, WeReadWhatMonoWrites) {
    REQUIRE_MONO();
    qeltest::TempDir dir;
    // One run creates the files for the whole test, both those that must be readable and those
    // that must be refused.
    Shell("mono " + Quote(Program()) + " write " + Quote(dir.path()));
    // Both sides go through the files in this order, since the sections are joined into one text
    // before they are compared.
    const std::vector<std::string> readable = {"all_kinds.bin",       "empty_new.bin",   "cleared.bin",
                                               "after_removal.bin",   "shared_refs.bin", "many.bin",
                                               "ordinal_comparer.bin"};
    std::vector<fs::path> files;
    std::string ours;
    for (const auto& name : readable) {
        files.push_back(dir / name);
        std::string error;
        auto entries = Read(dir / name, &error);
        EXPECT_EQ(error, "") << name;
        ours += Section(name, prefstest::Describe(entries));
    }
    // A single mono process reads all the files, which saves starting the runtime once for each.
    // Entry order counts too: after_removal.bin passes only if both sides list its keys in the
    // same sequence.
    EXPECT_EQ(ours, MonoRead(files));

    // The shared string and array stay shared.
    auto shared = Read(dir / "shared_refs.bin");
    // Stops the test here if the count is off, as the next line indexes into the vector. The six
    // are k1, k2, b1, b2, the empty key and nul, which puts the two arrays at 2 and 3.
    ASSERT_EQ(shared.size(), 6u);
    // Compares the pointers and not the bytes, so two equal copies would fail.
    EXPECT_EQ(std::get<qel::PrefBytes>(shared[2].value), std::get<qel::PrefBytes>(shared[3].value));

    // Values of kinds the map does not hold are refused with the reason.
    struct Refused {
        const char* name;
        // Only a part of the expected message, looked up with find, so the wording around it may
        // change freely.
        const char* reason;
    };
    for (auto [name, reason] : {Refused{"user_class_value.bin", "an object of class Point"},
                                Refused{"datetime_value.bin", "a DateTime"},
                                Refused{"root_is_a_list.bin", "not a Dictionary<string, object>"}}) {
        std::string error;
        // The entries are dropped; the message alone is checked. Had the read succeeded, error
        // would be empty and the search would fail.
        Read(dir / name, &error);
        EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;
    }
}

// What we write, mono reads back as we hold it.
TEST(MonoInterop, MonoReadsWhatWeWrite) {
    REQUIRE_MONO();
    qeltest::TempDir dir;
    prefstest::ConsoleCapture console;
    // Stored under both x1 and x2, so that the second is described as "same-as:7831", the hex of
    // x1, if the sharing survives the file.
    auto arr = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{5, 6, 7});
    // Each file's name goes with the function that fills the store for it. They run in order
    // against the same static StreamPrefs.
    const std::vector<std::pair<std::string, std::function<void()>>> files = {
        {"empty.bin", [] {}},
        {"kinds.bin",
         [&] {
             StreamPrefs::SetBool("b", true);
             StreamPrefs::SetByte("u8", 200);
             StreamPrefs::SetSByte("i8", -3);
             // Described by its code, 20013.
             StreamPrefs::SetChar("ch", u'\u4E2D');
             StreamPrefs::SetInt16("i16", -300);
             StreamPrefs::SetUInt16("u16", 60000);
             StreamPrefs::SetInt("i32", 123456);
             // Above the largest signed 32-bit value, as the u64 entry is above the largest signed
             // 64-bit one; treating either as signed would turn it negative.
             StreamPrefs::SetUInt32("u32", 4000000000u);
             StreamPrefs::SetInt64("i64", -9000000000000);
             StreamPrefs::SetUInt64("u64", 18000000000000000000ull);
             StreamPrefs::SetFloat("f", -1.25f);
             StreamPrefs::SetDouble("d", 1e300);
             // The trailing zeros belong to the value: a decimal carries its scale, and the text
             // differs if it is lost.
             StreamPrefs::SetDecimal("m", *qel::Decimal::Parse("-123.4500"));
             // A two-byte and a four-byte UTF-8 sequence. The second needs a surrogate pair in a
             // .NET string, so it tests more than a plain character would.
             StreamPrefs::SetString("s", "\xC3\xA9\xF0\x9F\x98\x80");
             // Both the empty key and the empty value have to survive the trip.
             StreamPrefs::SetString("", "");
             StreamPrefs::SetBytes("x1", arr);
             StreamPrefs::SetBytes("x2", arr);
             StreamPrefs::SetObject("n", std::monostate{});
         }},
        {"many.bin",
         [] {
             StreamPrefs::DeleteAll();
             for (int i = 0; i < 200; ++i) StreamPrefs::SetInt("key" + std::to_string(i), i);
         }},
    };
    std::vector<fs::path> paths;
    std::string ours;
    for (const auto& [name, fill] : files) {
        // Save takes no path; the file name is given only here, so loading has to come before
        // filling and saving.
        StreamPrefs::Load((dir / name).string());
        fill();
        StreamPrefs::Save();
        paths.push_back(dir / name);
        // Our text comes from reading the saved file back, not from the live store, so both
        // readers describe the same bytes.
        ours += Section(name, prefstest::Describe(Read(dir / name)));
    }
    EXPECT_EQ(MonoRead(paths), ours);
}

// Re-writing what mono wrote gives its bytes exactly.
TEST(MonoInterop, OurBytesAreTheRuntimes) {
    REQUIRE_MONO();
    qeltest::TempDir dir;
    Shell("mono " + Quote(Program()) + " write " + Quote(dir.path()));
    for (const char* name : {"all_kinds.bin", "empty_new.bin", "many.bin"}) {
        const auto theirs = Bytes(dir / name);
        // The comparison covers length, order and every byte, which is stricter than equal
        // descriptions. Read gets no error pointer here, so for all_kinds.bin and many.bin a
        // failed read would appear as a mismatch, without its message.
        EXPECT_EQ(qel::nrbf::WriteDictionary(Read(dir / name)), theirs) << name;
    }
}
