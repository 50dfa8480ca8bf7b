/*
 * Answers Java calls from a JSON script instead of a VM. Call finds the receiver and the declared
 * method in the contract, schedules the messages scripted for it, then raises the scripted error
 * or returns the answer, and logs the outcome. A delayed message gets a thread of its own or waits
 * in pending_, which Pump empties through callbacks posted to the player. mutex_ guards the
 * behaviours, objects, log, threads and pending list, and is not held while messages are sent.
 */
#include "engine/java_scripted.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/read_file.h"

namespace engine {

namespace {

// Keeps what follows the first colon of JavaValueText's form, so a value with colons of its own
// stays whole. Without a colon the result is empty.
std::string PlainText(const JavaValue& v) {
    std::string t = JavaValueText(v);
    size_t colon = t.find(':');
    return colon == std::string::npos ? std::string() : t.substr(colon + 1);
}

// Replaces {0} to {9} by the call's arguments. With one argument whose plain text is 42,
// "id={0}{7}" becomes "id=42", as an index past the arguments gives nothing; "{10}" is copied as
// it stands, since only a single digit is taken. Inserted text is not scanned again.
std::string Substitute(const std::string& s, const std::vector<JavaValue>& args) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '{' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9' && s[i + 2] == '}') {
            size_t k = size_t(s[i + 1] - '0');
            if (k < args.size()) out += PlainText(args[k]);
            i += 2;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string ArgsText(const std::vector<JavaValue>& args) {
    std::string s;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += JavaValueText(args[i]);
    }
    return s;
}

}  // namespace

std::string ScriptedJavaLayer::LogEntry::Text() const {
    return "frame " + std::to_string(frame) + " " + receiver + "." + method + "(" + ArgsText(args) + ") -> " +
           result;
}

ScriptedJavaLayer::ScriptedJavaLayer(JavaContract contract) : contract_(std::move(contract)) {}

// A thread still asleep is waited for, so this can take as long as the longest delay left.
ScriptedJavaLayer::~ScriptedJavaLayer() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void ScriptedJavaLayer::LoadScript(const std::string& path) {
    Result<std::string> text = ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot read the Android layer script " + path);
    LoadScriptText(text.value(), path);
}

// Settings apply as they are read: when a later entry is malformed and raises, the ones before it
// stay in force. "declare" is handled before "methods", so a script can give behaviour to methods
// it declares itself. contract_ is changed without mutex_, so load scripts before other threads
// make calls.
void ScriptedJavaLayer::LoadScriptText(const std::string& json, const std::string& origin) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        throw std::runtime_error(origin + ": JSON error at offset " + std::to_string(doc.GetErrorOffset()) +
                                 ": " + rapidjson::GetParseError_En(doc.GetParseError()));
    auto fail = [&](const std::string& why) { throw std::runtime_error(origin + ": " + why); };
    if (!doc.IsObject()) fail("the script is a JSON object");
    if (auto it = doc.FindMember("echo"); it != doc.MemberEnd()) {
        if (!it->value.IsBool()) fail("\"echo\" is true or false");
        echo_ = it->value.GetBool();
    }
    if (auto it = doc.FindMember("declare"); it != doc.MemberEnd()) {
        if (!it->value.IsArray()) fail("\"declare\" is a list of method lines");
        for (const auto& d : it->value.GetArray()) {
            if (!d.IsString()) fail("\"declare\" is a list of method lines");
            contract_.Declare(d.GetString(), origin);
        }
    }
    auto methods = doc.FindMember("methods");
    if (methods == doc.MemberEnd()) return;
    if (!methods->value.IsObject()) fail("\"methods\" is an object");
    for (const auto& m : methods->value.GetObject()) {
        const std::string key = m.name.GetString();
        const size_t dot = key.find('.');
        const size_t paren = key.find('(');
        if (dot == std::string::npos) fail("method key '" + key + "' is receiver.method");
        const std::string receiver = key.substr(0, dot);
        const std::string name =
            key.substr(dot + 1, paren == std::string::npos ? std::string::npos : paren - dot - 1);
        // Without a parenthesis the key covers every overload of the name; with one, only the
        // overload whose signature matches. "Device.get(String,int)String" has its dot at 6 and
        // its parenthesis at 10, which gives the receiver "Device" and the 3 characters "get", and
        // the rebuilt text must then equal the key exactly.
        std::vector<const JavaMethodDecl*> decls;
        for (const auto& d : contract_.methods())
            if (d.receiver == receiver && d.name == name &&
                (paren == std::string::npos || receiver + "." + name + d.Signature() == key))
                decls.push_back(&d);
        if (decls.empty()) fail("'" + key + "' is not a declared method");
        if (!m.value.IsObject()) fail("'" + key + "': the behaviour is an object");
        Behaviour b;
        if (auto r = m.value.FindMember("return"); r != m.value.MemberEnd()) {
            const JavaType t = decls.front()->returns;
            for (auto* d : decls)
                if (d->returns != t) fail("'" + key + "': overloads differ in result; name one signature");
            const auto& v = r->value;
            // The JSON type must fit the declared result: a Double also takes a whole number, an
            // Int must fit 32 bits, and a void method has no branch here, so a "return" for it
            // fails.
            if (t == JavaType::String && v.IsString())
                b.answer = std::string(v.GetString(), v.GetStringLength());
            else if (t == JavaType::Int && v.IsInt())
                b.answer = int32_t(v.GetInt());
            else if (t == JavaType::Long && v.IsInt64())
                b.answer = int64_t(v.GetInt64());
            else if (t == JavaType::Bool && v.IsBool())
                b.answer = v.GetBool();
            else if (t == JavaType::Double && v.IsNumber())
                b.answer = v.GetDouble();
            else
                fail("'" + key + "': \"return\" is no " + JavaTypeName(t));
        }
        // A plain string is the message of a RuntimeException; the object form needs a class, and
        // its message may be left out. In Call an error wins over a "return" given beside it.
        if (auto e = m.value.FindMember("error"); e != m.value.MemberEnd()) {
            if (e->value.IsString()) {
                b.errorClass = "java.lang.RuntimeException";
                b.errorMessage = e->value.GetString();
            } else if (e->value.IsObject() && e->value.HasMember("class") && e->value["class"].IsString()) {
                b.errorClass = e->value["class"].GetString();
                if (e->value.HasMember("message") && e->value["message"].IsString())
                    b.errorMessage = e->value["message"].GetString();
            } else {
                fail("'" + key + "': \"error\" is a message or {\"class\", \"message\"}");
            }
        }
        if (auto ms = m.value.FindMember("messages"); ms != m.value.MemberEnd()) {
            if (!ms->value.IsArray()) fail("'" + key + "': \"messages\" is a list");
            for (const auto& x : ms->value.GetArray()) {
                if (!x.IsObject() || !x.HasMember("method") || !x["method"].IsString())
                    fail("'" + key + "': each message names its \"method\"");
                Message msg;
                msg.method = x["method"].GetString();
                if (x.HasMember("object") && x["object"].IsString()) msg.object = x["object"].GetString();
                if (x.HasMember("arg")) {
                    if (!x["arg"].IsString()) fail("'" + key + "': a message \"arg\" is a string");
                    msg.arg = std::string(x["arg"].GetString(), x["arg"].GetStringLength());
                }
                if (x.HasMember("frames")) {
                    if (!x["frames"].IsInt() || x["frames"].GetInt() < 0)
                        fail("'" + key + "': \"frames\" is a count");
                    msg.frames = x["frames"].GetInt();
                }
                if (x.HasMember("seconds")) {
                    if (!x["seconds"].IsNumber() || !(x["seconds"].GetDouble() >= 0))
                        fail("'" + key + "': \"seconds\" is a time");
                    msg.seconds = x["seconds"].GetDouble();
                }
                if (x.HasMember("thread")) {
                    if (!x["thread"].IsBool()) fail("'" + key + "': \"thread\" is true or false");
                    msg.thread = x["thread"].GetBool();
                }
                b.messages.push_back(std::move(msg));
            }
        }
        // Stored under the key as written, with or without a signature; FindBehaviour tries both
        // forms.
        SetBehaviour(key, std::move(b));
    }
}

// Replaces the whole behaviour. Unlike LoadScriptText, it doesn't check that the key names a
// declared method.
void ScriptedJavaLayer::SetBehaviour(const std::string& key, Behaviour b) {
    std::lock_guard lock(mutex_);
    behaviours_[key] = std::move(b);
}

// Changes the answer alone: scripted messages and a scripted error stay, and that error still wins
// over the new answer.
void ScriptedJavaLayer::SetAnswer(const std::string& key, JavaValue v) {
    std::lock_guard lock(mutex_);
    behaviours_[key].answer = std::move(v);
}

std::vector<ScriptedJavaLayer::LogEntry> ScriptedJavaLayer::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void ScriptedJavaLayer::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void ScriptedJavaLayer::Record(LogEntry e) {
    if (echo_) Console::Log("[android] " + e.Text());
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(e));
}

// Empty for an unknown object id or a class without a class line; Call reports both as
// NoClassDefFoundError.
std::string ScriptedJavaLayer::ReceiverOf(const JavaCallRef& call) const {
    std::lock_guard lock(mutex_);
    if (call.object) {
        auto it = objects_.find(call.object.id);
        return it == objects_.end() ? std::string() : it->second;
    }
    return contract_.ReceiverOfClass(call.className);
}

// The caller must hold mutex_ and copy the result before releasing it, as the pointer goes into
// behaviours_. The full signature is tried first, so "Device.get(String)String" overrides a plain
// "Device.get" for that overload.
const ScriptedJavaLayer::Behaviour* ScriptedJavaLayer::FindBehaviour(const std::string& receiver,
                                                                     const JavaMethodDecl& m) const {
    auto it = behaviours_.find(receiver + "." + m.name + m.Signature());
    if (it == behaviours_.end()) it = behaviours_.find(receiver + "." + m.name);
    return it == behaviours_.end() ? nullptr : &it->second;
}

JavaValue ScriptedJavaLayer::Call(const JavaCallRef& ref) {
    JavaCall call = ref.ToCall();
    LogEntry entry{Time::frameCount(), ReceiverOf(ref), call.method, call.args, {}};
    if (entry.receiver.empty()) {
        entry.receiver = call.className;
        entry.result = "error java.lang.NoClassDefFoundError: " + call.className;
        Record(entry);
        throw JavaError("java.lang.NoClassDefFoundError", call.className);
    }
    std::vector<JavaType> params;
    for (const auto& a : call.args) params.push_back(JavaTypeOfValue(a));
    // Parameter and result types must match exactly: nothing is converted, so an int argument
    // doesn't find a method declared with long.
    const JavaMethodDecl* decl = contract_.Find(entry.receiver, call.method, params, call.returns);
    if (!decl) {
        JavaMethodDecl wanted{entry.receiver, call.method, params, call.returns};
        const std::string what = entry.receiver + "." + call.method + wanted.Signature();
        entry.result = "error java.lang.NoSuchMethodError: " + what;
        Record(entry);
        throw JavaError("java.lang.NoSuchMethodError", what);
    }
    // A copy, so that the lock is free again when Schedule and Record take it.
    Behaviour b;
    {
        std::lock_guard lock(mutex_);
        if (const Behaviour* found = FindBehaviour(entry.receiver, *decl)) b = *found;
    }
    // Done before the error is raised, so a call that fails still sends its messages.
    for (const auto& m : b.messages) Schedule(m, call.args);
    if (!b.errorClass.empty()) {
        entry.result = "error " + b.errorClass + (b.errorMessage.empty() ? "" : ": " + b.errorMessage);
        Record(entry);
        throw JavaError(b.errorClass, b.errorMessage);
    }
    JavaValue result =
        std::holds_alternative<std::monostate>(b.answer) ? JavaEmptyValue(decl->returns) : b.answer;
    entry.result = JavaValueText(result);
    Record(std::move(entry));
    return result;
}

JavaObjectId ScriptedJavaLayer::GetStaticObject(const std::string& className, const std::string& field) {
    const std::string receiver = contract_.ReceiverOfClass(className);
    const JavaContract::FieldDecl* f = receiver.empty() ? nullptr : contract_.FindField(receiver, field);
    if (!f) throw JavaError("java.lang.NoSuchFieldError", className + "." + field);
    std::lock_guard lock(mutex_);
    // Fields whose values share a receiver share one id. Entries are not removed, so 1000 plus the
    // count is free: 1000 first, then 1001.
    for (const auto& [id, r] : objects_)
        if (r == f->valueReceiver) return JavaObjectId{id};
    const int64_t id = 1000 + static_cast<int64_t>(objects_.size());
    objects_[id] = f->valueReceiver;
    return JavaObjectId{id};
}

// A message leaves in one of three ways: on a thread of its own, at once, or through the pending
// list. The placeholders are filled now, while the arguments are at hand.
void ScriptedJavaLayer::Schedule(const Message& m, const std::vector<JavaValue>& args) {
    Message msg = m;
    msg.arg = Substitute(m.arg, args);
    if (msg.thread) {
        std::lock_guard lock(mutex_);
        // Only seconds count here, not frames. msg is captured by value and the layer is not
        // captured at all.
        threads_.emplace_back([msg] {
            if (msg.seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(msg.seconds));
            if (Player* p = Player::Current()) p->SendMessage(msg.object, msg.method, msg.arg);
        });
        return;
    }
    Player* p = Player::Current();
    if (!p) return;
    if (msg.frames == 0 && msg.seconds <= 0) {
        p->SendMessage(msg.object, msg.method, msg.arg);
        return;
    }
    bool start;
    {
        // Both limits must be met: with frames 2 and seconds 0.5, a message scheduled at frame 100
        // is due at frame 102 or later, once half a second has passed. pumping_ is read and set
        // under the lock, so that two threads don't both start a pump.
        std::lock_guard lock(mutex_);
        pending_.push_back(
            {msg, Time::frameCount() + msg.frames, Time::realtimeSinceStartupAsDouble() + msg.seconds});
        start = !pumping_;
        pumping_ = true;
    }
    if (start) PumpNextFrame();
}

void ScriptedJavaLayer::PumpNextFrame() {
    if (Player* p = Player::Current()) {
        // The posted callback may run after the layer is gone; the weak pointer then makes it do
        // nothing. The layer has to be owned by a shared_ptr, or the pointer is empty and Pump
        // doesn't run.
        std::weak_ptr<ScriptedJavaLayer> self = weak_from_this();
        p->Post([self] {
            if (auto s = self.lock()) s->Pump();
        });
    }
}

void ScriptedJavaLayer::Pump() {
    // Filled under the lock and delivered after it, so a receiver may make Java calls that
    // schedule more.
    std::vector<Message> due;
    bool more;
    {
        std::lock_guard lock(mutex_);
        const int frame = Time::frameCount();
        const double now = Time::realtimeSinceStartupAsDouble();
        // Messages due in the same pass leave in the order they were scheduled. After an erase i
        // stays, as the next entry has moved into its place; the message is copied first, since
        // erase invalidates pd.
        for (size_t i = 0; i < pending_.size();) {
            const Pending& pd = pending_[i];
            if (frame >= pd.dueFrame && now >= pd.dueTime) {
                due.push_back(pd.msg);
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        more = !pending_.empty();
        // Set in the same locked section as the test for emptiness, so a message scheduled later
        // either finds a pump that will see it or starts one.
        pumping_ = more;
    }
    // Delivered in this frame's message phase, in the order they fell due.
    for (const auto& m : due) Player::DeliverMessage(m.object, m.method, m.arg);
    if (more) PumpNextFrame();
}

}  // namespace engine
