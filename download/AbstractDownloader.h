// One verified file download from the content server.
//
// A downloader fetches one URL, checks the body against an expected MD5 and
// either hands the bytes to its callbacks or stores them at FilePath through
// FilePath + ".tmp", which replaces the destination only once it is complete,
// verified and on disk. Downloaders of one kind are registered by URL from
// creation until they finish, so concurrent requests for one file share one
// transfer. Everything here runs on the main thread except the write tasks,
// which share only the downloader's WriteState with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadRequest.h"
#include "engine/network/http.h"
#include "engine/object.h"
#include "engine/result.h"
#include "engine/task.h"
#include "engine/threads.h"
#include "support/Callback.h"
#include "support/QELLog.h"

namespace engine {
class MonoBehaviour;
}

enum class DownloadStatus : int32_t { Progress = 0, Success = 1, Failed = 2 };

using DownloadBytes = std::shared_ptr<const std::vector<uint8_t>>;
using DownloaderDelgate = qel::Callback<void(DownloadStatus status, const DownloadBytes& resultObj)>;
using DownloaderProgressDelegate = qel::Callback<void(DownloadStatus status, float progress)>;

class AbstractDownloader : public std::enable_shared_from_this<AbstractDownloader> {
  public:
    // URL -> downloader, iterated in registration order.
    class DownloaderMap {
      public:
        std::shared_ptr<AbstractDownloader> Find(const std::string& url) const;
        // Adds or replaces the entry for url (a replaced one keeps its place).
        void Insert(const std::string& url, std::shared_ptr<AbstractDownloader> d);
        // Removes the entry for url only while it names `d`.
        void Erase(const std::string& url, const AbstractDownloader* d);
        void Clear();
        int32_t Count() const { return static_cast<int32_t>(index_.size()); }
        std::vector<std::shared_ptr<AbstractDownloader>> Snapshot() const;

      private:
        using Entry = std::pair<std::string, std::shared_ptr<AbstractDownloader>>;
        std::list<Entry> order_;
        std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    };

    virtual ~AbstractDownloader();
    AbstractDownloader(const AbstractDownloader&) = delete;
    AbstractDownloader& operator=(const AbstractDownloader&) = delete;

    // ---- registry (main thread) ----
    template <class K>
    static std::shared_ptr<K> AutoNew(const DownloadRequest& request) {
        const std::string& url = request.url;
        if (url.empty()) {
            QELLog::Error("AutoNew", "url is null.");
            return nullptr;
        }
        DownloaderMap& dict = GetTypeDict(K::KIND);
        // A completed downloader is registered only while its finish callbacks
        // run; a request made from one of them (a retry) gets a new downloader.
        auto found = dict.Find(url);
        if (found && !found->IsCompleted()) return std::static_pointer_cast<K>(found);
        auto d = std::make_shared<K>();
        d->Init(request);
        dict.Insert(url, d);
        return d;
    }
    template <class K>
    static std::shared_ptr<K> GetLoader(const std::string& url) {
        return std::static_pointer_cast<K>(GetTypeDict(K::KIND).Find(url));
    }
    template <class K>
    static int32_t GetDownloadingNum() {
        return GetTypeDict(K::KIND).Count();
    }
    static DownloaderMap& GetTypeDict(const std::string& kind);
    static void SetUseThreadDownload(bool on) { _useThreadDownload = on; }
    static bool UseThreadDownload() { return _useThreadDownload; }
    // The throttled progress broadcast; once per frame.
    static void CheckDownloadProgress();
    static void ReleaseAll();
    static float CheckProgressTime() { return _checkProgressTime; }
    static void SetCheckProgressTime(float seconds) {
        if (seconds > 0) _checkProgressTime = seconds;
    }
    // Main-thread time per frame, in seconds, for which the handler of a
    // whole-body file download may wait for its write (on the write chain)
    // to be synced and moved into place. A write that finishes within the
    // wait ends its download in the frame its response arrived; one that does
    // not is seen by the write-finish task a frame later, which halves what a
    // queue slot gets through with small files. Once a frame's waits have
    // used the budget the handlers no longer wait; 0 never waits.
    static constexpr float DEFAULT_WRITE_WAIT_BUDGET = 0.008f;
    static float WriteWaitBudget() { return _writeWaitBudget; }
    static void SetWriteWaitBudget(float seconds) { _writeWaitBudget = seconds > 0 ? seconds : 0; }
    static bool IsDiskFullError() { return _isDiskFullError.load(); }
    // The flag is never cleared in a running game; tests that fill a disk
    // clear it for the tests after them in the same process.
    static void ClearDiskFullErrorForTests() { _isDiskFullError = false; }

    // ---- hooks the layers above connect ----
    // Receives (ProgressKey, fraction) on every progress report of a transfer.
    using ProgressForwarder = std::function<void(const std::string& progressKey, float progress)>;
    static void SetProgressForwarder(ProgressForwarder fn) { progressForwarder_ = std::move(fn); }
    // Told the URL of every download that has finished, after its callbacks
    // ran and it left the registry (the download queue starts the next one).
    using FinishListener = std::function<void(const std::string& url)>;
    static void SetFinishListener(FinishListener fn) { finishListener_ = std::move(fn); }
    // The component that hosts the write-finish frame tasks. Without one (or
    // once it is gone) the wait is polled through the player's frame queue.
    static void SetTaskHost(engine::Ref<engine::MonoBehaviour> host) { taskHost_ = host; }

    // ---- instance ----
    virtual void Init(const DownloadRequest& request);
    void Start();
    void AddCallback(const DownloaderDelgate& cb) {
        if (cb) _finishCallbacks.push_back(cb);
    }
    void AddProgressCallback(const DownloaderProgressDelegate& cb) {
        if (cb) _progressCallbacks.push_back(cb);
    }
    void SetConnectTimeout(float seconds);
    void SetTimeOut(float seconds);
    void AbortForPause();
    void Dispose();
    void Release() { Dispose(); }
    void OnError() { Dispose(); }
    void ForceDispose();
    virtual void OnProgress(float progress) { SetProgress(progress); }
    virtual void OnFinish(const DownloadBytes& resultObj, bool suc);
    virtual void DoDispose();

    virtual float Progress() const { return progress_; }
    virtual void SetProgress(float p) { progress_ = p; }
    virtual const std::string& Desc() const { return _desc; }
    virtual void SetDesc(const std::string& desc);
    // The kind's name: the registry key and the tag of its log lines.
    virtual const char* KindName() const = 0;

    const DownloadRequest& Request() const { return st_->request; }
    const std::string& Url() const { return st_->request.url; }
    const std::string& MD5() const { return st_->request.md5; }
    const std::string& FilePath() const { return st_->request.filePath; }
    const std::string& ABUrl() const { return st_->request.abUrl; }
    const std::string& ProgressKey() const { return st_->request.progressKey; }
    int32_t Size() const { return st_->request.size; }
    const std::shared_ptr<engine::HTTPRequest>& HttpRequest() const { return request_; }
    bool IsDownloading() const { return isDownloading_; }
    bool IsCompleted() const { return isCompleted_; }
    bool IsError() const { return isError_; }
    bool IsSuccess() const { return !isError_; }
    bool IsDisposed() const { return isDisposed_; }
    const DownloadBytes& ResultObject() const { return resultObject_; }
    bool IsDownloadCompleted() const { return isDownloadCompleted_; }
    // The three below are published by IsWriteFinish; read them after it.
    bool IsWriteFinish() const { return st_->isWriteFinish.load(std::memory_order_acquire); }
    bool IsMD5Right() const { return st_->isMD5Right; }
    bool IsIORight() const { return st_->isIORight; }
    const std::string& CheckedMD5() const { return st_->checkedMD5; }
    int64_t Downloaded() const { return request_ ? request_->Downloaded() : 0; }
    int64_t DownloadSize() const { return request_ ? request_->DownloadLength() : 0; }
    // Bytes of a streamed transfer's fragments (0: whole body). For tests and tools.
    size_t FragmentSize() const { return request_ ? request_->StreamFragmentSize() : 0; }

    qel::MulticastCallback<void(const std::string&)> SetDescEvent;
    qel::MulticastCallback<void()> DisposeEvent;

    // Fragment size of a streamed download of `size` bytes.
    static size_t FragmentSizeFor(int32_t size);
    static constexpr int32_t WHOLE_BODY_MAX = 524288;

  protected:
    AbstractDownloader();

  private:
    // What the write tasks share with the main thread. The request and the
    // texts are fixed at Init; the rest belongs to the write chain until
    // isWriteFinish. The downloader reads its request from here too.
    struct WriteState {
        DownloadRequest request;
        std::string kind, tmpPath;
        std::atomic<bool> isDisposed{false};
        std::atomic<bool> isWriteFinish{false};
        // Wakes a main thread waiting for isWriteFinish (WaitForWriteWithinBudget).
        std::mutex finishMutex;
        std::condition_variable finishCv;
        void SetWriteFinish() {
            std::lock_guard lock(finishMutex);
            isWriteFinish.store(true, std::memory_order_release);
            finishCv.notify_all();
        }
        bool isMD5Right = true;
        bool isIORight = true;
        std::string checkedMD5;
        qel::download::OutFile writeFileStream;
        bool tmpReplaced = false;  // the path names another attempt's file now
    };
    static void OpenFresh(WriteState& st);
    // Syncs, closes and moves the temporary file over the destination.
    static void CloseAndReplace(WriteState& st);

    void OnWholeBody(engine::HTTPRequest& req, const std::shared_ptr<engine::HTTPResponse>& resp);
    void OnFragments(engine::HTTPRequest& req, const std::shared_ptr<engine::HTTPResponse>& resp);
    void OnHttpProgress(int64_t received, int64_t total);
    // Steps 1-3 shared by both handlers; false when the download has finished.
    bool AcceptResponse(engine::HTTPRequest& req, const std::shared_ptr<engine::HTTPResponse>& resp,
                        bool withFailure);
    // Runs `job` on this downloader's write chain; `last` marks the attempt's final job.
    void QueueWrite(std::function<void(WriteState&)> job, bool last);
    // Waits for the attempt's final write while this frame's budget lasts.
    void WaitForWriteWithinBudget();
    void WriteOnMainThread(const std::vector<engine::BytesPtr>& fragments, bool finished);
    void FailLater();
    void StartWriteFinishTask();
    // One step of the write-finish wait; true once it is over.
    static bool WriteFinishStep(const std::weak_ptr<AbstractDownloader>& w);
    static engine::Task WriteFinishTask(std::weak_ptr<AbstractDownloader> w);
    static void PollWriteFinish(std::weak_ptr<AbstractDownloader> w);
    void Warn(const std::string& text) const { QELLog::Warning(KindName(), text); }
    static void RetireChains();

    static std::vector<std::pair<std::string, DownloaderMap>>& Pool();
    static inline float _checkProgressTime = 0.5f;
    static inline float _lastCheckProgressTime = -1;
    static inline bool _useThreadDownload = false;
    static inline float _writeWaitBudget = DEFAULT_WRITE_WAIT_BUDGET;
    static inline int _waitFrame = -1;    // frame whose waiting is counted
    static inline double _waitSpent = 0;  // seconds waited in that frame
    static inline std::atomic<bool> _isDiskFullError{false};
    static inline ProgressForwarder progressForwarder_;
    static inline FinishListener finishListener_;
    static inline engine::Ref<engine::MonoBehaviour> taskHost_;

    std::vector<DownloaderDelgate> _finishCallbacks;
    std::vector<DownloaderProgressDelegate> _progressCallbacks;
    std::string _desc;
    std::unique_ptr<engine::WorkerPool::Serial> _lastTask;  // the write chain
    std::shared_ptr<engine::HTTPRequest> request_;
    engine::Error requestError_;  // why the request could not be made (request_ null)
    float progress_ = 0;
    bool isDownloading_ = false;
    bool isCompleted_ = false;
    bool isError_ = false;
    bool isDisposed_ = false;
    DownloadBytes resultObject_;
    bool isDownloadCompleted_ = false;
    bool threadWrites_ = false;  // worker writes, fixed at Start
    std::shared_ptr<WriteState> st_;
};
