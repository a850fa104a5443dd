// Writes the committed seed corpus of the fuzz targets, one folder per target under the folder
// given, from the simulated machine's own builders: a camera's configuration ROM, a discovery
// acknowledge, a USB3 Vision leader and trailer, JPEG streams, a registry store and images.
// Run it after changing a builder or a target's input layout:
//   build/fuzz/tests/fuzz/vt2_make_fuzz_seeds tests/fuzz/corpus
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codec/JpegCompressor.h"
#include "platform/ByteOrder.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/iidc/ConfigRomBuilder.h"
#include "sim/iidc/IidcIdentity.h"
#include "src/u3v/U3VFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = g_root + "/" + target;
    ::mkdir(g_root.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
        std::exit(1);
    }
}

Bytes BigEndian(const std::vector<uint32_t>& quadlets) {
    Bytes out(quadlets.size() * 4);
    for (size_t i = 0; i < quadlets.size(); ++i) {
        platform::StoreBe32(out.data() + 4 * i, quadlets[i]);
    }
    return out;
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes Jpeg(unsigned rows, unsigned cols, Vantrel2::PixelFormat format) {
    const unsigned channels = format == Vantrel2::Bgr ? 3 : 1;
    Bytes pixels(size_t{rows} * cols * channels);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 37 + (i / cols) * 11);
    }
    Vantrel2::JpegPixels source;
    source.data = pixels.data();
    source.size = pixels.size();
    source.rows = rows;
    source.cols = cols;
    source.stride = cols * channels;
    source.format = format;
    Bytes stream(pixels.size() + 4096);
    size_t written = 0;
    if (Vantrel2::JpegCompressor().Compress(source, 75, stream.data(), stream.size(), &written) !=
        Vantrel2::kJpegOk) {
        std::fprintf(stderr, "cannot encode a seed stream\n");
        std::exit(1);
    }
    stream.resize(written);
    return stream;
}

// The image target's header: formats, processing, tile, rows, columns, stride.
Bytes ImageHeader(uint8_t source, uint8_t output, uint8_t processing, uint8_t tile, uint16_t rows,
                  uint16_t cols, uint16_t stride) {
    Bytes header(10);
    header[0] = source;
    header[1] = output;
    header[2] = processing;
    header[3] = tile;
    platform::StoreLe16(header.data() + 4, rows);
    platform::StoreLe16(header.data() + 6, cols);
    platform::StoreLe16(header.data() + 8, stride);
    return header;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    // Configuration ROMs: a whole camera's, and one without its vendor leaf.
    sim::IidcIdentity identity;
    identity.modelName = "Sim Color 1394";
    const Bytes rom = BigEndian(sim::ConfigRomBuilder(identity).Build().quadlets);
    const Bytes noVendor =
        BigEndian(sim::ConfigRomBuilder(identity).WithoutVendorLeaf().Build().quadlets);
    Write("ConfigRomFuzz", "camera", Concat({255, 0}, rom));
    Write("ConfigRomFuzz", "no-vendor-leaf", Concat({255, 0}, noVendor));
    Write("ConfigRomInfoFuzz", "camera", Concat({0x7F}, rom));
    Write("ConfigRomInfoFuzz", "sizes-only", Concat({0x80}, rom));
    Write("ConfigRomInfoFuzz", "no-vendor-leaf", Concat({0x7F}, noVendor));
    Write("GigEConfigRomFuzz", "camera", Concat({64, 64}, rom));

    // A discovery acknowledge; the harness's first four bytes are its request id and sizes.
    // The discovery command is the standard's eight bytes: key, flags, command, length, id.
    const uint8_t command[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34};
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_addr.s_addr = htonl(0x7F000001);
    host.sin_port = htons(50000);
    sim::GigESimCamera camera;
    const auto answers = camera.OnDatagram(host, command, sizeof(command), true);
    if (answers.empty()) {
        std::fprintf(stderr, "the simulated camera gave no discovery acknowledge\n");
        return 1;
    }
    const Bytes discovery = answers.front().bytes;
    Write("GvcpAckFuzz", "discovery-ack", Concat({0x12, 0x34, 0, 0}, discovery));

    // A USB3 Vision image leader and trailer as the simulated camera sends them.
    U3VLeader leader;
    leader.blockId = 7;
    leader.payloadType = 1;
    leader.hasImageInfo = true;
    leader.pixelFormat = 0x01080001;
    leader.sizeX = 640;
    leader.sizeY = 480;
    Write("U3VLeaderFuzz", "image-leader", hal::U3VBuildImageLeader(leader));
    U3VTrailer trailer;
    trailer.blockId = 7;
    trailer.validPayloadSize = 640 * 480;
    trailer.hasSizeY = true;
    trailer.sizeY = 480;
    Write("U3VTrailerFuzz", "image-trailer", hal::U3VBuildImageTrailer(trailer));

    // JPEG streams, colour and grey, for the decoder and the compressed-image conversion.
    const Bytes colour = Jpeg(16, 24, Vantrel2::Bgr);
    const Bytes grey = Jpeg(8, 8, Vantrel2::Mono8);
    Write("JpegDecoderFuzz", "colour", Concat({0x02}, colour));
    Write("JpegDecoderFuzz", "grey", Concat({0x00}, grey));
    Write("JpegDecoderFuzz", "colour-edited", Concat({0x82}, colour));

    // A registry store as the store writes it, with a default value and escaped names.
    const std::string store =
        "vantrel2-registry 1\n"
        "K HKLM32\\Software\\Halvorn,%20Inc.\\Vantrel2\n"
        "V 4 U3VImageBreakupSize x00001000\n"
        "V 4 GrabThreadPriority xfeffffff\n"
        "V 1 % x616200\n"
        "K HKCU\\Software\\Halvorn,%20Inc.\\Vantrel2\\Settings\n"
        "V 4 IdleStateReserved x02000000\n";
    Write("RegistryStoreFuzz", "store", Bytes(store.begin(), store.end()));

    // Images of camera-given geometry: a padded Bayer frame, a 16-bit frame, a packed 12-bit
    // frame, a YUV frame and a compressed one.
    Bytes raw8 = ImageHeader(9, 13, 2, 1, 8, 8, 10);
    raw8.resize(raw8.size() + 80, 0x40);
    Write("ImageEntryPointsFuzz", "raw8-padded-to-bgr", raw8);
    Bytes mono16 = ImageHeader(5, 0, 0, 0, 4, 4, 8);
    for (int i = 0; i < 32; ++i) {
        mono16.push_back(static_cast<uint8_t>(i * 9));
    }
    Write("ImageEntryPointsFuzz", "mono16-to-mono8", mono16);
    Bytes raw12 = ImageHeader(12, 14, 4, 4, 4, 4, 6);
    raw12.resize(raw12.size() + 24, 0x81);
    Write("ImageEntryPointsFuzz", "raw12-to-bgru", raw12);
    Bytes yuv422 = ImageHeader(2, 4, 0, 0, 2, 4, 8);
    yuv422.resize(yuv422.size() + 16, 0x80);
    Write("ImageEntryPointsFuzz", "yuv422-to-rgb8", yuv422);
    Write("ImageEntryPointsFuzz", "jpeg-to-bgr",
          Concat(ImageHeader(18, 13, 0, 0, 16, 24, 48), colour));
    return 0;
}
