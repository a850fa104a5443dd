#ifndef VANTREL2_IMAGING_ALPHACHANNELSETTER_H
#define VANTREL2_IMAGING_ALPHACHANNELSETTER_H

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include <vantrel2/Error.h>
#include "platform/Mutex.h"

namespace Vantrel2 {

class Image;

// Sets the fourth byte of every pixel of a four-byte-per-pixel image to 255 on a worker thread
// of its own, so that a conversion can write the first three bytes meanwhile. Every submitted
// job is waited for once; the image must stay alive until its wait returns.
//
// Lock order: queue mutex, then completed mutex; a waiter holds the wait mutex and then takes
// the completed mutex. Nothing takes the queue or the wait mutex while holding another lock.
class AlphaChannelSetter {
  public:
    AlphaChannelSetter();
    ~AlphaChannelSetter();

    unsigned int SubmitJob(Image* image);
    // Success once the job is finished; a job id that was never submitted, or whose wait already
    // returned, answers ErrorInvalidParameter at once instead of waiting for ever.
    Error WaitForJob(unsigned int jobId);
    Error SetAlpha(Image* image);
    bool RemoveCompletedJob(unsigned int jobId) EXCLUDES(m_completedMutex);
    // True while a job for this image is queued or being filled: a conversion path then leaves
    // the fourth bytes to that job instead of writing them itself.
    bool HasUnfinishedJob(const Image* image) EXCLUDES(m_completedMutex);

  private:
    struct Job {
        unsigned int jobId;
        Image* image;
    };

    AlphaChannelSetter(const AlphaChannelSetter&) = delete;
    AlphaChannelSetter& operator=(const AlphaChannelSetter&) = delete;

    void WorkerThread();
    void Fill(Image* image);
    void Complete(unsigned int jobId) EXCLUDES(m_completedMutex, m_waitMutex);
    bool IsOutstanding(unsigned int jobId) EXCLUDES(m_completedMutex);

    unsigned int m_nextJobId GUARDED_BY(m_queueMutex);
    boost::thread m_worker;
    std::deque<Job> m_jobQueue GUARDED_BY(m_queueMutex);
    platform::Mutex m_queueMutex ACQUIRED_BEFORE(m_completedMutex);
    platform::ConditionVariable m_jobAvailable;
    platform::Mutex m_completedMutex;
    std::vector<unsigned int> m_completedJobs GUARDED_BY(m_completedMutex);
    // submitted, not yet collected
    std::set<unsigned int> m_outstandingJobs GUARDED_BY(m_completedMutex);
    // submitted, not yet filled
    std::map<unsigned int, const Image*> m_unfinishedJobs GUARDED_BY(m_completedMutex);
    platform::Mutex m_waitMutex ACQUIRED_BEFORE(m_completedMutex);
    platform::ConditionVariable m_jobDone;
    bool m_stop GUARDED_BY(m_queueMutex);
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_ALPHACHANNELSETTER_H
