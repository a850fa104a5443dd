#include "imaging/BayerProcessor.h"

#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/barrier.hpp>
#include <deque>

#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "demosaic/BayerToColor.h"

// Failures of this processor name it as their source.
#define VT2_BAYER_ERROR(type, ...)                                                     \
    (::Vantrel2::InternalError(__LINE__, "BayerProcessor", __DATE__, __TIME__, (type), \
                               __VA_ARGS__)                                            \
         .ToError())

namespace Vantrel2 {

// Lock order: the processor's process mutex first; the job and results mutexes are leaves,
// each held around one queue or list operation, never together and never at a barrier.
struct BayerProcessor::WorkerState {
    platform::Mutex resultsMutex;
    platform::Mutex jobMutex;
    std::deque<Job> jobs GUARDED_BY(jobMutex);
    std::vector<bool> results GUARDED_BY(resultsMutex);
    std::atomic<bool> stop{false};
    boost::barrier startBarrier{3};
    boost::barrier doneBarrier{3};

    // Room for both results of a pass, so recording one never allocates.
    WorkerState() {
        platform::MutexLock lock(resultsMutex);
        results.reserve(2);
    }
};

namespace {

constexpr unsigned int kWorkerCount = 2;
const boost::posix_time::milliseconds kJoinLimit(100);

}  // namespace

BayerProcessor::BayerProcessor() : m_state(std::make_shared<WorkerState>()) {
    m_workers.reserve(kWorkerCount);  // so no thread is started that the list cannot take
    try {
        for (unsigned int i = 0; i < kWorkerCount; ++i) {
            m_workers.push_back(
                std::make_shared<boost::thread>(&BayerProcessor::WorkerThread, m_state));
        }
    } catch (...) {
        // A worker already started would wait at the start barrier for a partner that never
        // comes; the barrier wait is an interruption point, so it ends there.
        for (const auto& worker : m_workers) {
            worker->interrupt();
            worker->join();
        }
        throw;
    }
}

BayerProcessor::~BayerProcessor() {
    platform::MutexLock lock(m_processMutex);
    m_state->stop = true;
    // Lets both workers pass; they see the flag and end. Not an interruption point here: a
    // destructor must not throw, and the workers would wait for this party for good.
    const boost::this_thread::disable_interruption uninterrupted;
    m_state->startBarrier.wait();
    for (const auto& worker : m_workers) {
        if (!worker->timed_join(kJoinLimit)) {
            // Left to finish on its own; it holds its own share of the state.
            worker->detach();
        }
    }
}

BayerAlgorithm BayerProcessor::GetBayerAlgorithm(ColorProcessingAlgorithm method) {
    switch (method) {
        case ColorProcessingDemosaic1:
            return BayerAlgorithm1;
        case ColorProcessingDemosaic2:
            return BayerAlgorithm2;
        case ColorProcessingDemosaic5:
            return BayerAlgorithm5;
        case ColorProcessingDemosaic3:
            return BayerAlgorithm3;
        case ColorProcessingDemosaic4:
            return BayerAlgorithm4;
        default:
            return BayerAlgorithm0;
    }
}

unsigned int BayerProcessor::GetBayerOutputKind(PixelFormat format) {
    switch (format) {
        case Bgr:
            return BayerOutputBgr8;
        case Bgru:
            return BayerOutputBgru8;
        case Bgr16:
            return BayerOutputBgr16;
        case Rgb8:
            return BayerOutputRgb8;
        case Rgbu:
            return BayerOutputRgbu8;
        case Rgb16:
            return BayerOutputRgb16;
        case Raw16:
            return BayerSource16Bit;
        default:
            return BayerSource8Bit;
    }
}

BayerTileIndex BayerProcessor::GetBayerTileIndex(BayerTileFormat tileFormat) {
    return tileFormat >= BayerRggb && tileFormat <= BayerBggr
               ? static_cast<BayerTileIndex>(tileFormat - BayerRggb)
               : BayerTileRggb;
}

BayerResult BayerProcessor::RunJob(const Job& job) {
    return BayerToColor(
        static_cast<BayerSourceKind>(GetBayerOutputKind(job.sourceFormat)), job.source, job.rows,
        job.cols, static_cast<BayerOutputKind>(GetBayerOutputKind(job.destinationFormat)),
        job.destination, GetBayerAlgorithm(job.method), GetBayerTileIndex(job.tileFormat));
}

Error BayerProcessor::Process(PixelFormat sourceFormat, const unsigned char* source,
                              unsigned int rows, unsigned int cols, PixelFormat destinationFormat,
                              unsigned char* destination, ColorProcessingAlgorithm method,
                              BayerTileFormat tileFormat) {
    platform::MutexLock lock(m_processMutex);
    const Job whole{sourceFormat,      source,      rows,   cols,
                    destinationFormat, destination, method, tileFormat};

    if (method != ColorProcessingBlockReplicate || rows % 4 != 0) {
        if (RunJob(whole) != BayerResultSuccess) {
            return VT2_BAYER_ERROR(ErrorFailed, "The color processing encountered an error.");
        }
        return VT2_OK();
    }

    // Both halves start at an even row, so they share the tile phase; block replication reads
    // nothing outside a pixel's own tile, so they need no common border rows.
    const std::size_t half = std::size_t(rows) * cols / 2;
    Job second = whole;
    second.rows = rows / 2;
    second.source = source + half * (Image::DetermineBitsPerPixel(sourceFormat) / 8);
    second.destination = destination + half * (Image::DetermineBitsPerPixel(destinationFormat) / 8);
    Job first = whole;
    first.rows = rows / 2;
    {
        platform::MutexLock jobLock(m_state->jobMutex);
        try {
            m_state->jobs.push_back(first);
            m_state->jobs.push_back(second);
        } catch (...) {
            // A lone job left behind would be taken by the next pass in place of its own.
            m_state->jobs.clear();
            throw;
        }
    }
    {
        // Barrier waits are interruption points: a caller interrupted between them would leave
        // the workers writing its destination after the call returned and the barriers out of
        // step for every later pass, so a started pass always runs to its end.
        const boost::this_thread::disable_interruption uninterrupted;
        m_state->startBarrier.wait();
        m_state->doneBarrier.wait();
    }

    bool allSucceeded = true;
    {
        platform::MutexLock resultsLock(m_state->resultsMutex);
        for (bool result : m_state->results) {
            allSucceeded = allSucceeded && result;
        }
        m_state->results.clear();
    }
    if (!allSucceeded) {
        return VT2_BAYER_ERROR(ErrorImageLibraryFailure,
                               "There was an error performing Bayer processing on the image.");
    }
    return VT2_OK();
}

BayerProcessor::Job BayerProcessor::PopJob(WorkerState& state) {
    platform::MutexLock lock(state.jobMutex);
    const Job job = state.jobs.front();
    state.jobs.pop_front();
    return job;
}

void BayerProcessor::WorkerThread(std::shared_ptr<WorkerState> state) {
    state->startBarrier.wait();
    while (!state->stop) {
        bool succeeded = false;
        try {
            succeeded = RunJob(PopJob(*state)) == BayerResultSuccess;
        } catch (...) {
            // A failed half is a failed pass; the caller must still pass the done barrier.
            succeeded = false;
        }
        {
            platform::MutexLock lock(state->resultsMutex);
            state->results.push_back(succeeded);
        }
        state->doneBarrier.wait();
        state->startBarrier.wait();
    }
}

}  // namespace Vantrel2
