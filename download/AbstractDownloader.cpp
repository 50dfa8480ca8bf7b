/*
 * Carries a download from Start to OnFinish. Start picks the whole-body or the fragment handler by
 * destination and size; both go through AcceptResponse, then write on the main thread or through a
 * serial worker chain that works on the shared WriteState. The chain's last job publishes
 * isWriteFinish, which a frame task or a posted poll watches on the main thread before it calls
 * OnFinish. OnFinish runs the callbacks, then Dispose takes the downloader out of the registry and
 * retires its chain. Init must come before Start, and a shared_ptr must own the object, since the
 * handlers hold weak references to it.
 */
#include "download/AbstractDownloader.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/player.h"
#include "engine/scene.h"
#include "support/QELUtils.h"

namespace fs = std::filesystem;
using qel::QELUtils;
using qel::download::EqualsIgnoreCase;
using qel::download::IsDiskFullMessage;
using qel::download::OutFile;

namespace {

// Write chains of disposed downloaders, kept until their last task has run
// so that dropping them never waits on the main thread.
// Never destroyed, like the registry: downloaders still registered at exit
// are destroyed with neither.
std::vector<std::unique_ptr<engine::WorkerPool::Serial>>& RetiredChains() {
    static auto* chains = new std::vector<std::unique_ptr<engine::WorkerPool::Serial>>();
    return *chains;
}

}  // namespace

// ---- registry ---------------------------------------------------------------

std::shared_ptr<AbstractDownloader> AbstractDownloader::DownloaderMap::Find(const std::string& url) const {
    auto it = index_.find(url);
    return it == index_.end() ? nullptr : it->second->second;
}

void AbstractDownloader::DownloaderMap::Insert(const std::string& url,
                                               std::shared_ptr<AbstractDownloader> d) {
    if (auto it = index_.find(url); it != index_.end()) {
        it->second->second = std::move(d);
        return;
    }
    order_.emplace_back(url, std::move(d));
    // Iterators of a std::list survive insertions and the erasure of other nodes, which is what
    // lets index_ store them.
    index_[url] = std::prev(order_.end());
}

// The identity test protects a retry: a finish callback may already have registered a new
// downloader for the same URL, and the Dispose of the old one must leave that entry alone.
void AbstractDownloader::DownloaderMap::Erase(const std::string& url, const AbstractDownloader* d) {
    auto it = index_.find(url);
    if (it == index_.end() || it->second->second.get() != d) return;
    order_.erase(it->second);
    index_.erase(it);
}

void AbstractDownloader::DownloaderMap::Clear() {
    index_.clear();
    order_.clear();
}

// Copies the shared pointers, so a caller can run callbacks that insert or erase entries while it
// walks the result.
std::vector<std::shared_ptr<AbstractDownloader>> AbstractDownloader::DownloaderMap::Snapshot() const {
    std::vector<std::shared_ptr<AbstractDownloader>> out;
    out.reserve(order_.size());
    for (auto& e : order_) out.push_back(e.second);
    return out;
}

std::vector<std::pair<std::string, AbstractDownloader::DownloaderMap>>& AbstractDownloader::Pool() {
    static auto* pool = new std::vector<std::pair<std::string, DownloaderMap>>();  // _downloadersPool
    return *pool;
}

// Searches the kinds one by one and adds an empty map on first use. The reference points into a
// vector, so adding another kind may invalidate it; fetch it again rather than keep it.
AbstractDownloader::DownloaderMap& AbstractDownloader::GetTypeDict(const std::string& kind) {
    auto& pool = Pool();
    for (auto& [k, m] : pool)
        if (k == kind) return m;
    pool.emplace_back(kind, DownloaderMap());
    return pool.back().second;
}

void AbstractDownloader::CheckDownloadProgress() {
    float now = engine::Time::time();
    // -1 means that no check has run yet, so the first call goes ahead. With the default interval
    // of 0.5, a check at 10.0 makes one at 10.3 return early and one at 10.5 broadcast.
    if (_lastCheckProgressTime != -1 && now - _lastCheckProgressTime < _checkProgressTime) return;
    _lastCheckProgressTime = now;
    std::vector<std::shared_ptr<AbstractDownloader>> all;
    for (auto& [k, m] : Pool())
        for (auto& d : m.Snapshot()) all.push_back(std::move(d));
    for (auto& d : all) {
        // Tested here and not while collecting, because a callback of an earlier entry may have
        // finished this one.
        if (d->isCompleted_ || d->isDisposed_) continue;
        // Indexed, with each callback copied before the call, since it may add to or clear the
        // vector while it runs.
        for (size_t i = 0; i < d->_progressCallbacks.size(); ++i) {
            auto cb = d->_progressCallbacks[i];
            cb(DownloadStatus::Progress, d->Progress());
        }
    }
}

void AbstractDownloader::ReleaseAll() {
    // These references keep the downloaders alive until the maps are empty, so no destructor runs
    // during the walk over the registry.
    std::vector<std::shared_ptr<AbstractDownloader>> all;
    for (auto& [k, m] : Pool())
        for (auto& d : m.Snapshot()) all.push_back(std::move(d));
    for (auto& d : all) {
        d->_finishCallbacks.clear();
        d->_progressCallbacks.clear();
        d->ForceDispose();
    }
    for (auto& [k, m] : Pool()) m.Clear();
}

// ---- instance ---------------------------------------------------------------

AbstractDownloader::AbstractDownloader() : st_(std::make_shared<WriteState>()) {}

// Covers a downloader dropped while it still owns its chain. The flag makes queued write jobs
// return early, and handing the chain over lets it outlive this object.
AbstractDownloader::~AbstractDownloader() {
    if (_lastTask) {
        st_->isDisposed = true;
        RetiredChains().push_back(std::move(_lastTask));
    }
}

void AbstractDownloader::Init(const DownloadRequest& request) {
    // Creation may throw. Catching it here lets AutoNew still register and return the downloader,
    // so the caller learns of the failure through its callbacks.
    try {
        request_ = engine::HTTPRequest::Create(request.url);
    } catch (const std::exception& e) {
        request_.reset();
        requestError_ = engine::Error{engine::ErrorCode::Malformed, e.what()};  // reported by Start
    }
    isDownloading_ = isCompleted_ = isError_ = isDisposed_ = isDownloadCompleted_ = false;
    resultObject_.reset();
    progress_ = 0;
    // A fresh state instead of a reset one, because write jobs of an earlier attempt may still
    // hold the old one.
    st_ = std::make_shared<WriteState>();
    st_->request = request;
    st_->kind = KindName();
    st_->tmpPath = request.filePath + ".tmp";
    if (request_) {
        request_->SetTimeout(180);
        request_->SetDisableCache(true);
    }
    QELLog::Info(KindName(), "Download Asset Url: {0}, MD5: {1}, FilePath: {2}.", request.url, request.md5,
                 request.filePath);
}

void AbstractDownloader::SetDesc(const std::string& desc) {
    _desc = desc;
    SetDescEvent(desc);
}

void AbstractDownloader::SetConnectTimeout(float seconds) {
    if (request_) request_->SetConnectTimeout(seconds);
}

void AbstractDownloader::SetTimeOut(float seconds) {
    if (request_) request_->SetTimeout(seconds);
}

// Counts pieces of 262144 bytes, rounded up, and picks larger fragments for larger files. 2097152
// bytes count as 8 and use 262144; one byte more counts as 9 and uses 524288; above 8388608 bytes,
// which count as 32, the fragments are 1048576.
size_t AbstractDownloader::FragmentSizeFor(int32_t size) {
    float u = std::ceil(static_cast<float>(size) * (1.0f / 262144.0f));
    if (u <= 8) return 262144;
    if (u <= 32) return 524288;
    return 1048576;
}

void AbstractDownloader::Start() {
    // AutoNew can hand one downloader to several callers that each call Start; the transfer begins
    // with the first call.
    if (isDownloading_ || isCompleted_) return;
    if (_isDiskFullError) {
        // Refused: finish as failed so that no caller waits for ever.
        isDownloading_ = true;
        FailLater();
        return;
    }
    isDownloading_ = true;
    // The handlers hold a weak reference, because this object owns the request that stores them
    // and a strong one would form a cycle.
    std::weak_ptr<AbstractDownloader> w = weak_from_this();
    auto fail = [this](const std::string& msg) {
        // A full disk sets the shared flag, which makes later Start calls of other downloaders
        // fail too without sending a request. Other errors are logged and end this download alone.
        if (IsDiskFullMessage(msg))
            _isDiskFullError = true;
        else
            Warn("Start===== " + msg);
        st_->writeFileStream = OutFile();
        FailLater();
    };
    if (!request_) {
        fail(requestError_.message);
        return;
    }
    try {
        request_->SetOnProgress([w](engine::HTTPRequest&, int64_t r, int64_t t) {
            if (auto self = w.lock()) self->OnHttpProgress(r, t);
        });
        threadWrites_ = false;
        // Bytes meant for the callbacks must arrive in one piece, so an empty path takes the whole
        // body. So does a declared size up to and including 524288, 0 among them; 524289 with a
        // path is streamed.
        if (FilePath().empty() || Size() <= WHOLE_BODY_MAX) {
            request_->SetOnFinished(
                [w](engine::HTTPRequest& req, const std::shared_ptr<engine::HTTPResponse>& resp) {
                    if (auto self = w.lock()) self->OnWholeBody(req, resp);
                });
        } else {
            request_->SetOnFinished(
                [w](engine::HTTPRequest& req, const std::shared_ptr<engine::HTTPResponse>& resp) {
                    if (auto self = w.lock()) self->OnFragments(req, resp);
                });
            request_->SetStreamFragmentSize(FragmentSizeFor(Size()));
            fs::path dest(FilePath());
            if (dest.has_parent_path()) fs::create_directories(dest.parent_path());
            // Main-thread writes append to this path, so leftovers of an earlier attempt would end
            // up in front of the new bytes.
            if (fs::exists(st_->tmpPath)) fs::remove(st_->tmpPath);
            // Read once here, so that changing the setting during a transfer cannot switch its
            // writer between two batches.
            threadWrites_ = _useThreadDownload;
        }
        request_->Send();
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

// Posts the failure instead of finishing inside Start, so a caller that adds its callbacks after
// Start still hears of it. Without a player there is no queue to post to, and the download
// finishes at once.
void AbstractDownloader::FailLater() {
    std::weak_ptr<AbstractDownloader> w = weak_from_this();
    auto fail = [w] {
        auto self = w.lock();
        if (self && !self->isCompleted_) self->OnFinish(nullptr, false);
    };
    if (engine::Player* p = engine::Player::Current())
        p->Post(fail);
    else
        fail();
}

void AbstractDownloader::OnHttpProgress(int64_t received, int64_t total) {
    // A total of 0 or less is reported as 0 instead of being divided by; 50 of 200 gives 0.25.
    float p = total > 0 ? static_cast<float>(received) / static_cast<float>(total) : 0.0f;
    OnProgress(p);
    if (progressForwarder_) progressForwarder_(ProgressKey(), p);
}

bool AbstractDownloader::AcceptResponse(engine::HTTPRequest& req,
                                        const std::shared_ptr<engine::HTTPResponse>& resp, bool withFailure) {
    // While the game quits, OnFinish skips the callbacks, so this just closes the download.
    if (engine::HTTPManager::IsQuitting()) {
        OnFinish(nullptr, false);
        return false;
    }
    if (!resp) {
        std::string line =
            std::string("Http Request State: ") + engine::ToString(req.State()) + " url: " + Url();
        if (withFailure && req.HasException()) line += " exception: " + req.Exception();
        Warn(line);
        OnFinish(nullptr, false);
        return false;
    }
    int code = resp->StatusCode();
    if (code < 200 || code >= 400) {
        Warn("Http Request code not between 200~400: " + std::to_string(code) + " url: " + Url());
        if (!resp->Message().empty()) Warn(resp->Message() + " (url:" + Url() + ")");
        OnFinish(nullptr, false);
        return false;
    }
    // With an expected MD5 a 304 is not settled here: it goes on to the handler, whose digest test
    // decides. Without one, success depends on the destination being a regular file.
    if (code == 304 && !FilePath().empty() && MD5().empty()) {
        // Not modified: the destination stays as it is; there is no body to write.
        bool kept = fs::is_regular_file(FilePath());
        if (!kept) Warn("Http Request code 304 for a missing destination, url: " + Url());
        OnFinish(nullptr, kept);
        return false;
    }
    return true;
}

void AbstractDownloader::OnWholeBody(engine::HTTPRequest& req,
                                     const std::shared_ptr<engine::HTTPResponse>& resp) {
    if (isCompleted_ || !AcceptResponse(req, resp, true)) return;
    isDownloadCompleted_ = true;
    DownloadBytes body = resp->Data();
    // The digest is checked in memory before anything touches the disk, so a wrong body leaves no
    // temporary file behind.
    if (!MD5().empty()) {
        std::string digest = QELUtils::CalcMD5(*body);
        if (!EqualsIgnoreCase(digest, MD5())) {
            Warn("Error: md5 verification failed 3. url: " + Url() + ". response md5:" + digest);
            OnFinish(nullptr, false);
            return;
        }
    }
    if (FilePath().empty()) {
        OnFinish(body, true);
        return;
    }
    try {
        fs::path dest(FilePath());
        if (dest.has_parent_path()) fs::create_directories(dest.parent_path());
        // The job shares ownership of the body, so the bytes live until the worker has written
        // them even if the downloader is gone by then.
        QueueWrite(
            [body](WriteState& st) {
                if (st.isDisposed) return;
                OpenFresh(st);
                st.writeFileStream.Write(body->data(), body->size());
                CloseAndReplace(st);
            },
            true);
        WaitForWriteWithinBudget();
    } catch (const std::exception& e) {
        // When creating the directory fails, no job has been queued that could publish the end of
        // the write. It is published here, otherwise WriteFinishStep would wait for ever.
        st_->isIORight = false;
        if (IsDiskFullMessage(e.what())) _isDiskFullError = true;
        Warn(std::string("Write===== ") + e.what());
        st_->writeFileStream = OutFile();
        st_->isWriteFinish.store(true, std::memory_order_release);
    }
    StartWriteFinishTask();
}

// Can run several times in one transfer. Each call writes its batch of fragments, and the one for
// which IsStreamingFinished holds also leads to the digest check and the replacement.
void AbstractDownloader::OnFragments(engine::HTTPRequest& req,
                                     const std::shared_ptr<engine::HTTPResponse>& resp) {
    if (isCompleted_ || !AcceptResponse(req, resp, false)) return;
    std::vector<engine::BytesPtr> fragments = resp->GetStreamedFragments();
    bool finished = resp->IsStreamingFinished();
    if (!threadWrites_) {
        WriteOnMainThread(fragments, finished);
        return;
    }
    // The final batch is already queued, so a further call must not add writes behind the
    // replacement.
    if (isDownloadCompleted_) return;
    QueueWrite(
        [fragments = std::move(fragments), finished](WriteState& st) {
            if (st.isDisposed) return;
            if (!st.writeFileStream.IsOpen()) OpenFresh(st);
            for (auto& f : fragments) st.writeFileStream.Write(f->data(), f->size());
            if (!finished) return;
            // The path may by now lead to the file of another attempt, and hashing or moving that
            // would use foreign bytes. tmpReplaced keeps the error branch of QueueWrite from
            // deleting it.
            if (!st.writeFileStream.IsAt(st.tmpPath)) {
                st.tmpReplaced = true;
                throw std::runtime_error("temporary file replaced by another attempt: " + st.tmpPath);
            }
            // isMD5Right starts as true, so a request without an MD5 goes straight on to the
            // replacement.
            if (!st.request.md5.empty()) {
                st.checkedMD5 = QELUtils::CalcMD5(fs::path(st.tmpPath));
                st.isMD5Right = EqualsIgnoreCase(st.checkedMD5, st.request.md5);
            }
            if (st.isMD5Right) {
                CloseAndReplace(st);
            } else {
                st.writeFileStream.Close();
                // The non-throwing overload is used so that a failed removal does not turn the
                // digest mismatch into an I/O failure.
                std::error_code ec;
                fs::remove(st.tmpPath, ec);
                QELLog::Warning(st.kind, "Error: md5 verification failed 2. url: " + st.request.url);
            }
        },
        finished);
    if (finished) {
        isDownloadCompleted_ = true;
        StartWriteFinishTask();
    }
}

void AbstractDownloader::OpenFresh(WriteState& st) {
    // A new file, never one another attempt still has open; the write chain
    // keeps it open across batches and never reopens it by path.
    std::error_code ec;
    fs::remove(st.tmpPath, ec);
    st.writeFileStream = OutFile::Create(st.tmpPath);
}

// The data is synced before the move, so the destination does not come to name bytes that are
// still unwritten. The identity test runs while the stream is open, and the exception waits until
// it is closed.
void AbstractDownloader::CloseAndReplace(WriteState& st) {
    st.writeFileStream.Sync();
    bool ours = st.writeFileStream.IsAt(st.tmpPath);
    st.writeFileStream.Close();
    if (!ours) {
        st.tmpReplaced = true;
        throw std::runtime_error("temporary file replaced by another attempt: " + st.tmpPath);
    }
    qel::download::ReplaceDurably(st.tmpPath, st.request.filePath);
}

// The first call creates the chain. Its jobs run one after another, so they use the plain fields
// of WriteState without a lock, and they hold the state instead of the downloader, which may be
// destroyed before they run.
void AbstractDownloader::QueueWrite(std::function<void(WriteState&)> job, bool last) {
    if (!_lastTask) _lastTask = std::make_unique<engine::WorkerPool::Serial>(engine::WorkerPool::Shared());
    _lastTask->Enqueue([st = st_, job = std::move(job), last] {
        try {
            if (st->isIORight) job(*st);  // after a failed write the attempt writes nothing more
        } catch (const std::exception& e) {
            std::string msg = e.what();
            QELLog::Warning(st->kind, "ThreadFunc===== " + msg);
            st->isIORight = false;
            if (IsDiskFullMessage(msg)) _isDiskFullError = true;
            st->writeFileStream = OutFile();
            // A partial temporary file only takes space; the next attempt starts over.
            std::error_code ec;
            if (!st->tmpReplaced) fs::remove(st->tmpPath, ec);
        }
        // Reached even when the job threw or was skipped, since the main thread would otherwise
        // wait for an end that never comes.
        if (last) st->SetWriteFinish();
    });
}

void AbstractDownloader::WaitForWriteWithinBudget() {
    if (_writeWaitBudget <= 0) return;
    int frame = engine::Time::frameCount();
    if (frame != _waitFrame) {
        _waitFrame = frame;
        _waitSpent = 0;
    }
    // With the default budget of 0.008, a first wait of 0.005 leaves 0.003 for later handlers in
    // the same frame; a new frame number starts again from 0.
    double left = _writeWaitBudget - _waitSpent;
    if (left <= 0) return;
    auto begin = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(st_->finishMutex);
        // The predicate is tested before sleeping, so a write that has already ended costs no
        // wait, and a spurious wake-up does not end the wait early.
        st_->finishCv.wait_for(lock, std::chrono::duration<double>(left),
                               [this] { return st_->isWriteFinish.load(std::memory_order_acquire); });
    }
    _waitSpent += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void AbstractDownloader::WriteOnMainThread(const std::vector<engine::BytesPtr>& fragments, bool finished) {
    try {
        // Opened and closed again for each batch, so no stream stays open between calls. The final
        // batch is synced, hashed from disk and moved into place, and it calls OnFinish directly
        // without the write-finish task.
        OutFile f = OutFile::Append(st_->tmpPath);
        for (auto& frag : fragments) f.Write(frag->data(), frag->size());
        if (finished) f.Sync();
        f.Close();
        if (!finished) return;
        isDownloadCompleted_ = true;
        if (MD5().empty() || EqualsIgnoreCase(QELUtils::CalcMD5(fs::path(st_->tmpPath)), MD5())) {
            qel::download::ReplaceDurably(st_->tmpPath, FilePath());
            // Published before OnFinish, so that a callback reading IsWriteFinish sees the write
            // as done.
            st_->isWriteFinish.store(true, std::memory_order_release);
            OnFinish(nullptr, true);
        } else {
            fs::remove(st_->tmpPath);
            Warn("Error: md5 verification failed 1. url: " + Url());
            OnFinish(nullptr, false);
        }
    } catch (const std::exception& e) {
        // Treated as the worker path treats it: the attempt ends as an I/O failure.
        std::string msg = e.what();
        st_->isIORight = false;
        if (IsDiskFullMessage(msg)) _isDiskFullError = true;
        std::error_code ec;
        fs::remove(st_->tmpPath, ec);
        Warn("Write===== " + msg);
        Warn("Error: io failed. url: " + Url());
        st_->isWriteFinish.store(true, std::memory_order_release);
        OnFinish(nullptr, false);
    }
}

void AbstractDownloader::StartWriteFinishTask() {
    std::weak_ptr<AbstractDownloader> w = weak_from_this();
    if (engine::MonoBehaviour* host = taskHost_.get()) {
        host->StartTask(WriteFinishTask(w));
        return;
    }
    PollWriteFinish(w);
}

bool AbstractDownloader::WriteFinishStep(const std::weak_ptr<AbstractDownloader>& w) {
    auto self = w.lock();
    // A downloader that is gone or already finished ends the wait, which keeps OnFinish from
    // running a second time.
    if (!self || self->isCompleted_) return true;
    // This acquire read must come before isIORight, isMD5Right and checkedMD5 are used: they are
    // plain fields that the worker filled before it set the flag.
    if (!self->IsWriteFinish()) return false;
    if (!self->st_->isIORight) self->Warn("Error: io failed. url: " + self->Url());
    if (!self->st_->isMD5Right)
        self->Warn("Error: md5 verification failed 4. url: " + self->Url() + ", " + self->MD5() + ", " +
                   self->st_->checkedMD5);
    self->OnFinish(nullptr, self->st_->isMD5Right && self->st_->isIORight);
    return true;
}

engine::Task AbstractDownloader::WriteFinishTask(std::weak_ptr<AbstractDownloader> w) {
    while (!WriteFinishStep(w)) co_await engine::NextFrame{};
}

// Tests at once and otherwise posts itself again. The weak reference lets a released downloader
// end the polling at the next step.
void AbstractDownloader::PollWriteFinish(std::weak_ptr<AbstractDownloader> w) {
    if (WriteFinishStep(w)) return;
    engine::Player* p = engine::Player::Current();
    if (!p) return;
    p->Post([w] { PollWriteFinish(w); });
}

void AbstractDownloader::OnFinish(const DownloadBytes& resultObj, bool suc) {
    auto keep = shared_from_this();  // Dispose drops the registry's reference
    progress_ = 1;
    isDownloading_ = false;
    resultObject_ = resultObj;
    // Set before the callbacks run, because AutoNew relies on it when one of them asks for the
    // same URL again.
    isCompleted_ = true;
    // File downloads pass no bytes, so suc decides for them: nullptr with true is a success,
    // nullptr with false an error. A result with bytes does not count as an error.
    isError_ = !resultObj && !suc;
    if (!engine::HTTPManager::IsQuitting()) {
        DownloadStatus status = isError_ ? DownloadStatus::Failed : DownloadStatus::Success;
        // The size is read anew on each pass, so a callback added by a running one is still
        // called.
        for (size_t i = 0; i < _finishCallbacks.size(); ++i) {
            auto cb = _finishCallbacks[i];
            try {
                cb(status, resultObj);
            } catch (const std::exception& e) {
                // One failing caller must not keep the others waiting or the slot taken.
                QELLog::LogException(KindName(), e);
            }
        }
    }
    _finishCallbacks.clear();
    Dispose();
    if (finishListener_) finishListener_(Url());
}

// Takes effect once, after OnFinish has set isCompleted_; before that a call changes nothing.
void AbstractDownloader::Dispose() {
    if (!isCompleted_ || isDisposed_) return;
    GetTypeDict(KindName()).Erase(Url(), this);
    DoDispose();
    isDisposed_ = true;
}

// Differs from Dispose in raising DisposeEvent and leaving the registry alone; ReleaseAll empties
// the maps itself afterwards.
void AbstractDownloader::ForceDispose() {
    if (!isCompleted_ || isDisposed_) return;
    DisposeEvent();
    DoDispose();
    isDisposed_ = true;
}

void AbstractDownloader::DoDispose() {
    st_->isDisposed = true;
    if (_lastTask) {
        // Close a temporary file left open by a transfer that ended mid-stream.
        _lastTask->Enqueue([st = st_] {
            if (!st->isWriteFinish.load(std::memory_order_acquire)) st->writeFileStream = OutFile();
        });
        RetiredChains().push_back(std::move(_lastTask));
    } else {
        st_->writeFileStream = OutFile();  // opened by Start, never handed to a worker
    }
    RetireChains();
    _finishCallbacks.clear();
    _progressCallbacks.clear();
    if (request_) {
        // The handlers are removed before Abort, so that aborting cannot call back into a
        // downloader that is being disposed.
        request_->SetOnFinished(nullptr);
        request_->SetOnProgress(nullptr);
        request_->Abort();
    }
}

void AbstractDownloader::RetireChains() {
    // A chain with no pending task can be destroyed without waiting for a worker; the others stay
    // until a later disposal looks again.
    std::erase_if(RetiredChains(), [](auto& s) { return s->pending() == 0; });
}

void AbstractDownloader::AbortForPause() {
    // Leaves the handlers set, unlike DoDispose, so an end that the request reports still reaches
    // AcceptResponse.
    if (isDownloading_ && !isCompleted_ && request_) request_->Abort();
}
