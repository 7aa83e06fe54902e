// Fuzz target: the settings file. The bytes are loaded as the document and read into the Config;
// when that succeeds, the settings written back (as a save writes them) and loaded again must
// read, and give the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"

namespace {

// Every value the Config holds, as text: what writeIntoNode puts into a bare tree, and the two
// modes, which only the document itself keeps.
std::string snapshot(Config& config) {
    VEXConfig::DomDocument doc;
    doc.load_string("<TARVEL><Selvaris><Configurations /><Options /></Selvaris></TARVEL>");
    VEXConfig::DomNode node = doc.asDomNode();
    config.writeIntoNode(node);
    VEXConfig::XMLStringWriter writer;
    doc.save(writer, "", pugi::format_raw);
    return writer.str() + "|" + std::to_string(config.getProductMode()) + "|" + std::to_string(config.getDaemonMode());
}

// Parsed as the storage parses the file.
bool load(VEXConfig::DomDocument& doc, const void* data, std::size_t size) {
    return static_cast<bool>(doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Config& config = *Config::Instance();
    VEXConfig::DomDocument doc;
    if (!load(doc, data, size)) {
        return 0;
    }
    VEXConfig::DomNode node = doc.asDomNode();
    if (!config.read(node)) {
        return 0;
    }
    const std::string before = snapshot(config);

    config.writeDocument(node);
    VEXConfig::XMLStringWriter saved;
    doc.save(saved, "\t", pugi::format_default, pugi::encoding_auto);  // as the storage saves
    VEXConfig::DomDocument again;
    if (!load(again, saved.str().data(), saved.str().size())) {
        std::abort();  // a save the next start cannot parse
    }
    VEXConfig::DomNode againNode = again.asDomNode();
    if (!config.read(againNode)) {
        std::abort();  // a save the next start refuses
    }
    if (snapshot(config) != before) {
        std::abort();  // a setting changed on its way through the file
    }
    return 0;
}
