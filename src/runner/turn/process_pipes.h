#pragma once

#include "tools/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

/// Writes a text to a child's standard input on a thread of its own, then closes the pipe, so a
/// text larger than the pipe's buffer cannot deadlock against a child that writes before it
/// reads. Stops early when the child closes its end or `stop` is called (a child whose helpers
/// keep the pipe open would otherwise hold the writer forever). The destructor stops and joins.
class InputFeeder {
public:
    InputFeeder(UniqueFd pipe, std::string text);
    ~InputFeeder();
    InputFeeder(InputFeeder const&) = delete;
    InputFeeder& operator=(InputFeeder const&) = delete;

    /// Abandons what is not written yet and waits for the thread to end.
    void stop();

private:
    void run(UniqueFd pipe, std::string text);

    UniqueFd m_wake;
    std::thread m_thread;
};

/// Reads a child's standard error line by line on a thread of its own, keeping the lines (each
/// followed by "\n") while the kept text is shorter than about 8000 bytes and reading the rest
/// to the end, so the child can never block on a full pipe.
class ErrorCollector {
public:
    explicit ErrorCollector(UniqueFd pipe);
    ~ErrorCollector();
    ErrorCollector(ErrorCollector const&) = delete;
    ErrorCollector& operator=(ErrorCollector const&) = delete;

    /// Waits until the pipe has reached its end or `deadline` has passed (then reads what is
    /// already there and gives up), joins the thread and returns the kept text.
    std::string finish(std::chrono::steady_clock::time_point deadline);

private:
    void run(UniqueFd pipe);

    UniqueFd m_wake;
    std::mutex m_mutex;
    std::condition_variable m_done_changed;
    bool m_done { false };
    std::string m_text;
    std::thread m_thread;
};

} // namespace velmora
