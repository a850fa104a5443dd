/*
 * Fills the fourth byte of pixels on one background thread and lets callers wait for a fill by its
 * number. Submitting records the job as outstanding and unfinished and queues it; the worker takes
 * jobs in order, fills, and adds the id to the completed list, where the wait collects it. The
 * queue mutex guards the hand-over to the worker, and the completed mutex guards the records.
 */
#include "imaging/AlphaChannelSetter.h"

#include <algorithm>

#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "imaging/primitives/PrimitiveCopy.h"

namespace Vantrel2 {

AlphaChannelSetter::AlphaChannelSetter() : m_nextJobId(0), m_stop(false) {
    {
        platform::MutexLock lock(m_queueMutex);
        m_stop = false;
    }
    // Started in the body, not in the initialiser list: m_worker is declared before the mutexes
    // and condition variables the thread uses, so an earlier start could touch them unconstructed.
    m_worker = boost::thread(&AlphaChannelSetter::WorkerThread, this);
}

AlphaChannelSetter::~AlphaChannelSetter() {
    {
        platform::MutexLock lock(m_queueMutex);
        m_stop = true;
        m_jobAvailable.NotifyAll();
    }
    bool joined = false;
    for (int attempt = 0; attempt < 5 && !joined; ++attempt) {
        joined = m_worker.timed_join(boost::posix_time::seconds(1));
        if (!joined) {
            platform::MutexLock lock(m_queueMutex);
            m_jobAvailable.NotifyAll();
        }
    }
    // The worker uses this object's members; it is never left running past them.
    if (!joined) {
        m_worker.join();
    }
}

unsigned int AlphaChannelSetter::SubmitJob(Image* image) {
    unsigned int jobId;
    {
        // Held across the whole registration, so the worker cannot pop the job and erase its
        // unfinished entry before that entry exists, which would leave the entry behind for good.
        platform::MutexLock lock(m_queueMutex);
        jobId = m_nextJobId++;
        {
            platform::MutexLock completedLock(m_completedMutex);
            m_outstandingJobs.insert(jobId);
            m_unfinishedJobs[jobId] = image;
        }
        m_jobQueue.push_back(Job{jobId, image});
        m_jobAvailable.NotifyOne();
    }
    return jobId;
}

Error AlphaChannelSetter::WaitForJob(unsigned int jobId) {
    platform::MutexLock lock(m_waitMutex);
    // A job that completes between the two checks is still outstanding, so the loop goes on to
    // sleep; its notification needs m_waitMutex, which Wait gives up, and so cannot be missed.
    while (!RemoveCompletedJob(jobId)) {
        if (!IsOutstanding(jobId)) {
            return VT2_ERROR(ErrorInvalidParameter,
                             "The alpha channel job %u was never submitted or was already "
                             "waited for.",
                             jobId);
        }
        m_jobDone.Wait(lock);
    }
    return VT2_OK();
}

Error AlphaChannelSetter::SetAlpha(Image* image) {
    return WaitForJob(SubmitJob(image));
}

bool AlphaChannelSetter::RemoveCompletedJob(unsigned int jobId) {
    platform::MutexLock lock(m_completedMutex);
    auto found = std::find(m_completedJobs.begin(), m_completedJobs.end(), jobId);
    if (found == m_completedJobs.end()) {
        return false;
    }
    m_completedJobs.erase(found);
    m_outstandingJobs.erase(jobId);
    return true;
}

bool AlphaChannelSetter::HasUnfinishedJob(const Image* image) {
    platform::MutexLock lock(m_completedMutex);
    for (const auto& job : m_unfinishedJobs) {
        if (job.second == image) {
            return true;
        }
    }
    return false;
}

bool AlphaChannelSetter::IsOutstanding(unsigned int jobId) {
    platform::MutexLock lock(m_completedMutex);
    return m_outstandingJobs.count(jobId) != 0;
}

void AlphaChannelSetter::WorkerThread() {
    for (;;) {
        Job job;
        {
            platform::MutexLock lock(m_queueMutex);
            while (!m_stop && m_jobQueue.empty()) {
                m_jobAvailable.Wait(lock);
            }
            if (m_stop) {
                // Jobs still queued are dropped, but their waiters are released.
                std::deque<Job> dropped;
                dropped.swap(m_jobQueue);
                // Complete takes the wait mutex, which must not be taken under another lock.
                lock.Unlock();
                for (const Job& left : dropped) {
                    Complete(left.jobId);
                }
                return;
            }
            job = m_jobQueue.front();
            m_jobQueue.pop_front();
        }
        // The fill runs without the queue mutex, so submitters never wait for it.
        Fill(job.image);
        Complete(job.jobId);
    }
}

void AlphaChannelSetter::Fill(Image* image) {
    if (image == nullptr) {
        return;
    }
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    image->GetDimensions(&rows, &cols, &stride);
    unsigned char* data = image->GetData();
    // The product is taken in 64 bits: 65536 rows of 65536 bytes would wrap to 0 in 32 bits and
    // pass the test.
    if (data == nullptr || static_cast<uint64_t>(rows) * stride > image->GetDataSize()) {
        return;
    }
    // A failed fill still completes its job; its status reaches nobody.
    (void)primitives::Set_8u_C4CR(255, data + 3, stride, primitives::Size{cols, rows});
}

void AlphaChannelSetter::Complete(unsigned int jobId) {
    {
        // The id is recorded before the notification, and this lock ends first: a waiter holds the
        // wait mutex while taking this one, so nesting them the other way round could deadlock.
        platform::MutexLock lock(m_completedMutex);
        m_completedJobs.push_back(jobId);
        m_unfinishedJobs.erase(jobId);
    }
    platform::MutexLock lock(m_waitMutex);
    m_jobDone.NotifyAll();
}

}  // namespace Vantrel2
