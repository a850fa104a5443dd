#ifndef VANTREL2_IMAGING_BAYERPROCESSOR_H
#define VANTREL2_IMAGING_BAYERPROCESSOR_H

#include <boost/thread/thread.hpp>
#include <memory>
#include <vector>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>
#include "demosaic/BayerTypes.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

// The converter's front end to the demosaic library. It translates pixel formats, colour
// processing methods and tile formats into the library's codes and runs the library on the
// calling thread; block replication of an image whose row count is a multiple of 4 is split
// into two halves that two permanent workers demosaic at once.
//
// Locks: the process mutex is held for every Process call, so at most one demosaic by this
// processor runs at a time. The job and results mutexes (in the workers' shared state) are
// each held around one queue or list operation only, never together, never at a barrier; the
// process mutex is always taken first.
class BayerProcessor {
  public:
    BayerProcessor();
    ~BayerProcessor();

    BayerProcessor(const BayerProcessor&) = delete;
    BayerProcessor& operator=(const BayerProcessor&) = delete;

    // source: rows x cols packed samples; destination: rows x cols packed pixels.
    Error Process(PixelFormat sourceFormat, const unsigned char* source, unsigned int rows,
                  unsigned int cols, PixelFormat destinationFormat, unsigned char* destination,
                  ColorProcessingAlgorithm method, BayerTileFormat tileFormat);

    static BayerAlgorithm GetBayerAlgorithm(ColorProcessingAlgorithm method);
    // The library's kind code of a format: the output kind of a colour format, 0 for Raw8
    // (BayerSource8Bit) and 1 for Raw16 (BayerSource16Bit), 0 for every other format.
    static unsigned int GetBayerOutputKind(PixelFormat format);
    // BayerRggb to BayerBggr become the tile indices 0 to 3, any other value 0.
    static BayerTileIndex GetBayerTileIndex(BayerTileFormat tileFormat);

    struct Job {
        PixelFormat sourceFormat;
        const unsigned char* source;
        unsigned int rows;
        unsigned int cols;
        PixelFormat destinationFormat;
        unsigned char* destination;
        ColorProcessingAlgorithm method;
        BayerTileFormat tileFormat;
    };

  private:
    struct WorkerState;

    static BayerResult RunJob(const Job& job);
    static void WorkerThread(std::shared_ptr<WorkerState> state);
    static Job PopJob(WorkerState& state);

    std::vector<std::shared_ptr<boost::thread>> m_workers;
    platform::Mutex m_processMutex;
    // Queue, results, stop flag and barriers live as long as the last worker that may still
    // touch them, so a worker that outlives the destructor's bounded join finds them intact.
    std::shared_ptr<WorkerState> m_state;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_BAYERPROCESSOR_H
