/*
 * Exercises the preference store and the worker pool, each test with its own directory or pool.
 * The store is checked for typed reads and defaults, then for durability by killing a forked
 * writer and reading its values back. The pool is checked for running all queued work, for order
 * within a serial chain and for surviving a task that throws. WaitIdle comes before the results
 * are read, as the tasks run on other threads.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/TempDir.h"
#include "engine/console.h"
#include "engine/prefs.h"
#include "engine/threads.h"

using namespace engine;

TEST(PlayerPrefsTest, TypedValuesDefaultsAndDeletion) {
    qeltest::TempDir dir("prefs");
    PlayerPrefs::Open(dir.str());
    // The explicit length 3 keeps the embedded zero; built from the literal alone, the string
    // would end after "a".
    PlayerPrefs::SetString("s", std::string("a\0b", 3));
    PlayerPrefs::SetInt("i", -7);
    PlayerPrefs::SetFloat("f", 0.25f);
    EXPECT_EQ(PlayerPrefs::GetString("s"), std::string("a\0b", 3));
    EXPECT_EQ(PlayerPrefs::GetInt("i"), -7);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("f"), 0.25f);
    EXPECT_EQ(PlayerPrefs::GetInt("s", 5), 5);  // other type: the default
    EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
    EXPECT_TRUE(PlayerPrefs::HasKey("i"));
    PlayerPrefs::DeleteKey("i");
    EXPECT_FALSE(PlayerPrefs::HasKey("i"));
    PlayerPrefs::Save();
    PlayerPrefs::Close();
    // Reopening the same directory shows that the value comes from storage and not from memory.
    PlayerPrefs::Open(dir.str());
    EXPECT_EQ(PlayerPrefs::GetString("s"), std::string("a\0b", 3));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
    PlayerPrefs::Close();
}

TEST(PlayerPrefsTest, KilledProcessLosesNothingASetterReturnedFrom) {
    qeltest::TempDir dir("prefs-kill");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PlayerPrefs::Open(dir.str());
        for (int i = 0;; ++i) {
            PlayerPrefs::SetInt("k" + std::to_string(i), i);
            // The number goes into the pipe only after its setter has returned, so each one the
            // parent reads names a value that must survive the kill.
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
        }
    }
    // With this end left open in the parent, the reading loop after the kill would never see end
    // of file and would block.
    close(fds[1]);
    int last = -1, v;
    while (last < 200 && read(fds[0], &v, sizeof v) == sizeof v) last = v;
    // The child may be well past 200 by now. The pipe keeps what it wrote, and the loop after
    // waitpid reads that too, so the last confirmed values are checked as well.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(fds[0], &v, sizeof v) == sizeof v) last = v;
    close(fds[0]);
    PlayerPrefs::Open(dir.str());
    // The default of -1 equals no stored value, so a lost key fails the comparison.
    for (int i = 0; i <= last; ++i) ASSERT_EQ(PlayerPrefs::GetInt("k" + std::to_string(i), -1), i) << i;
    PlayerPrefs::Close();
}

TEST(WorkerPoolTest, RunsEverythingAndSerialChainsKeepOrder) {
    WorkerPool pool(1, 4);
    std::atomic<int> sum{0};
    // Captures i by value because the loop moves on before the task runs. The sum is 100 * 101 / 2
    // = 5050.
    for (int i = 1; i <= 100; ++i) pool.Enqueue([&, i] { sum += i; });
    pool.WaitIdle();
    EXPECT_EQ(sum.load(), 5050);
    EXPECT_LE(pool.threadCount(), 4);

    std::vector<int> order;
    std::mutex m;
    {
        WorkerPool::Serial chain(pool);
        for (int i = 0; i < 200; ++i)
            chain.Enqueue([&, i] {
                // Guards the vector on its own account; the order has to come from the chain,
                // since a mutex alone would not give it.
                std::lock_guard lock(m);
                order.push_back(i);
            });
        chain.WaitIdle();
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // A maximum below the minimum is raised to it, so (2, 1) becomes 2 and 2.
    pool.SetMinMax(2, 1);
    EXPECT_EQ(pool.minThreads(), 2);
    EXPECT_EQ(pool.maxThreads(), 2);
}

TEST(WorkerPoolTest, ThrowingTaskIsLoggedAndPoolGoesOn) {
    Console::SetEcho(false);
    std::atomic<int> exceptions{0};
    auto hook = Console::AddHook([&](const std::string&, const std::string&, LogType t) {
        if (t == LogType::Exception) ++exceptions;
    });
    WorkerPool pool(1, 2);
    std::atomic<bool> ran{false};
    pool.Enqueue([] { throw std::runtime_error("job failed"); });
    pool.Enqueue([&] { ran = true; });
    pool.WaitIdle();
    // The hook refers to a local counter, so it has to go before the test returns.
    Console::RemoveHook(hook);
    EXPECT_TRUE(ran);
    EXPECT_EQ(exceptions.load(), 1);
}
