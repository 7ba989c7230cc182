/*
 * Carries an operation's state between its worker thread and the window through one shared
 * TInteract record guarded by its container's lock. Every setter marks the record Changed. A
 * TInteractLock acquires the record, which clears Changed, and on release posts WM_PROCESS_NOTIFY
 * to the record's window only if notify was asked and something changed during the hold.
 * AlgorithmThread runs ProcessAlgorithm::Execute on its own thread. When a container is given, Run
 * leaves the record Finished, with a failure or cancel code on error, and the window side reads it
 * at the next notification.
 */
#include "engine/processthread.h"

#include "util/sysutil.h"

const char* const kCancelText = "Выполнение процесса прервано";

void TInteract::SetCancel(bool value)
{
    CancelRequested = value ? 1 : 0;
    Changed = 1;
}

void TInteract::SetFinished(bool value)
{
    Finished = value ? 1 : 0;
    Changed = 1;
}

void TInteract::SetResultCode(int32_t code)
{
    ResultCode = code;
    Changed = 1;
}

void TInteract::SetProgress(int32_t percent)
{
    Progress = percent;
    Changed = 1;
}

void TInteract::SetDataReady(bool value)
{
    DataReady = value ? 1 : 0;
    Changed = 1;
}

void TInteract::AddMessage(const std::string& text)
{
    Messages.push_back(text);
    Changed = 1;
}

void TInteract::SetData(const std::string& text)
{
    DataText = text;
    DataReady = 1;
    Changed = 1;
}

// Returns an empty string both when the queue is empty and when the queued text was itself empty,
// so callers loop on HasMessages rather than on the result.
std::string TInteract::PopMessage()
{
    if (Messages.empty())
        return {};
    std::string text = std::move(Messages.front());
    Messages.pop_front();
    return text;
}

TInteractContainer::TInteractContainer() : record_(std::make_unique<TInteract>()) {}
TInteractContainer::~TInteractContainer() = default;

// With no record the lock is not entered and held_ stays false, so the matching Release does
// nothing. Clearing Changed here means only changes made during this hold decide whether Release
// notifies.
TInteract* TInteractContainer::Acquire()
{
    if (!record_)
        return nullptr;
    lock_.Enter();
    held_ = true;
    record_->Changed = 0;
    return record_.get();
}

void TInteractContainer::Release(bool notify)
{
    if (!held_)
        return;
    TNotifyWindow target;
    if (notify && record_ && record_->Changed)
        target = record_->NotifyWindow;
    held_ = false;
    // The post never blocks, so it may run inside the lock.
    target.Post(WM_PROCESS_NOTIFY);
    lock_.Leave();
}

void TInteractContainer::Assign(std::unique_ptr<TInteract> record)
{
    TCriticalSectionEx::CAuto guard(lock_);
    record_ = std::move(record);
}

bool CancelRequested(TInteractContainer* container)
{
    if (!container)
        return false;
    const TInteractLock lock(container, false);
    return lock.Record() && lock.Record()->CancelRequested;
}

void CheckCancel(TInteractContainer* container, const std::string& text)
{
    if (CancelRequested(container))
        throw Exception(text);
}

void QueueMessage(TInteractContainer* container, const std::string& text)
{
    // Without notify the message waits in the queue until a later notifying release, such as the
    // next progress update or the end of the run.
    const TInteractLock lock(container, false);
    if (TInteract* record = lock.Record())
        record->AddMessage(text);
}

ProcessAlgorithm::ProcessAlgorithm(TInteractContainer* container)
    : Container(container), ProgressDone(0), ProgressTotal(0), Quiet(false)
{
}

void ProcessAlgorithm::CheckCancel()
{
    ::CheckCancel(Container, kCancelText);
}

// Widened to 64 bits so that done * 100 cannot overflow. For example, done 3 of total 7 gives 300
// / 7 = 42, and done past total is capped at 100.
int32_t ProcessAlgorithm::ProgressPercent(int32_t done, int32_t total)
{
    if (total == 0)
        return 0;
    const int64_t percent = static_cast<int64_t>(done) * 100 / total;
    return percent > 100 ? 100 : static_cast<int32_t>(percent);
}

void ProcessAlgorithm::UpdateProgress()
{
    if (!Container)
        return;
    const int32_t percent = ProgressPercent(ProgressDone, ProgressTotal);
    const TInteractLock lock(Container, true);
    if (TInteract* record = lock.Record())
        record->SetProgress(percent);
}

void ProcessAlgorithm::PostData(const std::string& text)
{
    const TInteractLock lock(Container, true);
    if (TInteract* record = lock.Record())
        record->SetData(text);
}

AlgorithmThread::AlgorithmThread(std::unique_ptr<ProcessAlgorithm> algorithm, TInteractContainer* container)
    : algorithm_(std::move(algorithm)), container_(container)
{
}

AlgorithmThread::~AlgorithmThread()
{
    Join();
}

void AlgorithmThread::Start()
{
    // The lambda captures this, so the destructor's Join is what keeps the object alive until the
    // worker returns.
    thread_ = std::thread([this] {
        Run(*algorithm_, container_);
        // The operation is destroyed on its own thread as soon as it ends,
        // releasing whatever it holds before anyone joins.
        algorithm_.reset();
    });
}

void AlgorithmThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void AlgorithmThread::Run(ProcessAlgorithm& algorithm, TInteractContainer* container)
{
    // Without a container there is nowhere to report to, so any error is swallowed and no end is
    // recorded.
    if (!container) {
        try {
            algorithm.Execute();
        } catch (...) {
        }
        return;
    }
    // An error ends the operation with one message (unless Quiet) and code
    // 2 when cancel was requested, else 3.
    auto fail = [&](const std::string* message) {
        const TInteractLock lock(container, true);
        if (TInteract* record = lock.Record()) {
            if (message && !algorithm.Quiet)
                record->AddMessage(*message);
            record->SetResultCode(record->CancelRequested ? kResultCancelled : kResultFailed);
            record->SetFinished(true);
        }
    };
    // Success only sets Finished. The result code keeps what the record holds, which is 0
    // (kResultSuccess) for a new TInteract such as the one TProcessWrapper::Start assigns.
    try {
        algorithm.Execute();
        const TInteractLock lock(container, true);
        if (TInteract* record = lock.Record())
            record->SetFinished(true);
        return;
    } catch (const Exception& error) {
        const std::string text = error.Message();
        fail(&text);
    } catch (...) {
        fail(nullptr);
    }
}
