// The receiving side of the IPC fuzz targets: a MessageHandler connection with a handler for
// every qvs_ipc message type. Each handler checks that the decoded message encodes again into a
// payload that names its type and decodes to the same message.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdlib>
#include <set>
#include <string>

#include "ipc/connection.h"
#include "ipc/message_envelope.h"
#include "ipc/message_handler.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"

// Every message type of the two schema files; the constructor aborts when one is missing.
#define TARVEL_IPC_MESSAGES(X)                                                                                         \
    X(Handshake)                                                                                                       \
    X(Ping) X(ReloadMessage) X(UpdateDatabase) X(UpdateDatabaseReply) X(GetDatabaseVersionRequest)                     \
        X(GetDatabaseVersionReply) X(UpdateDatabaseProgressReply) X(ScanProgressReply) X(RealtimeRequest)              \
            X(RealtimeReply) X(RealtimeStatusRequest) X(RealtimeStatusReply) X(QuarantineItem) X(QuarantineAddRequest) \
                X(QuarantineAddReply) X(QuarantineDeleteRequest) X(QuarantineDeleteReply) X(SubmitFileRequest)         \
                    X(DisinfectFileRequest) X(VirusFoundRequest) X(LogRecordRequest) X(ScheduledScanRequest) X(        \
                        IgnoreOnceRequest) X(SubmitFileResponse) X(GetProcessesRequest) X(GetProcessesReply)           \
                        X(GetProcessesReply_Process) X(Scanner) X(Scanner_Profile) X(Scanner_Request) X(Scanner_Reply) \
                            X(Scanner_Notify) X(Authorization) X(Authorization_User) X(Authorization_Request) X(       \
                                Authorization_Reply) X(CloudAlert) X(CloudAlert_Request) X(CloudAlert_Reply) X(Data)   \
                                X(Data_RemovedRows) X(Data_ClearTableRequest) X(Data_ClearTableReply)                  \
                                    X(GetActiveConfiguration) X(ActiveConfiguration) X(ConfigurationsList) X(          \
                                        SetActiveConfiguration) X(SetActiveConfigurationReply) X(ImportConfiguration)  \
                                        X(ImportConfigurationReply) X(UpdateConfigurations) X(ExportConfiguration)     \
                                            X(ExportConfigurationReply) X(RemoveConfiguration)                         \
                                                X(RemoveConfigurationReply) X(LanguagePage) X(ParentalControlPage)     \
                                                    X(LoggingPage) X(ConnectionPage) X(UpdateHostItem) X(UpdatePage)   \
                                                        X(ScanSettings) X(FileRatingSettings) X(RealtimeScanningPage)  \
                                                            X(ManualScanningPage) X(ScheduledScanningPage)             \
                                                                X(GeneralPage) X(ThemePage) X(ZkmSettings)             \
                                                                    X(ExclusionItem) X(ExclusionItems) X(TargetItem)   \
                                                                        X(ProfileItem) X(ProfileItems) X(ScheduleItem) \
                                                                            X(ScheduleItems) X(PersonalCertificate)

// Registers one handler per listed protobuf type and checks each decoded message by a round trip.
// Payloads come in directly through deliver(), or as frames that readAll() pulls from the socket
// set beforehand; the base class decodes them and calls the onMessage() instance for the type. A
// message that does not survive re-encoding aborts the process, which the fuzzer records as a
// crash. The fuzz targets keep one instance for the whole process, so its state carries over from
// one input to the next.
class AllMessagesConnection : public MessageHandler<communicator::IConnection> {
public:
    // The log handler set here is process-wide, not tied to this object, and the destructor does
    // not put the old one back.
    AllMessagesConnection() {
        // A refused message is normal here; the runtime's line for each would slow the run.
        google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
        // Holds descriptor names, because the list uses C++ class names: protobuf's
        // Scanner_Profile has a full name ending in Scanner.Profile. Being a set, it does not
        // notice a type listed twice.
        std::set<std::string> registered;
#define TARVEL_REGISTER(M)                                          \
    registerHandler(&AllMessagesConnection::onMessage<qvs_ipc::M>); \
    registered.insert(qvs_ipc::M::descriptor()->full_name());
        TARVEL_IPC_MESSAGES(TARVEL_REGISTER)
#undef TARVEL_REGISTER
        if (registered != schemaTypes()) {
            // The comparison works both ways: a listed type from a schema file that schemaTypes()
            // does not visit ends here too.
            std::abort();  // the list above lags behind the schema files
        }
    }
    // Closing here, while the object is still an AllMessagesConnection, lets any virtual call made
    // by close() reach the overrides below; from a base destructor it would not.
    ~AllMessagesConnection() override {
        close();
    }

    // One payload, as a connection hands it on.
    void deliver(const char* data, unsigned long size) {
        // Takes a payload without its frame header: the encoded name length, the name, then the
        // message bytes. For qvs_ipc.Ping the length is 12.
        parseData(data, size);
    }
    // Reads frames until the socket closes.
    void readAll() {
        // Only a dead socket ends this loop, so a test socket must report itself closed once its
        // stream runs out.
        while (isSocketAlive()) {
            read();
        }
    }

protected:
    void onConnected() override {}
    void onDisconnected() override {}

private:
    template <class M>
    void onMessage(M* message) {
        // serializeToArray() is given no capacity, so this size is the only thing that makes the
        // buffer large enough.
        const unsigned int size = byteSize(message);
        std::string payload(size, '\0');
        unsigned int written = 0;
        EnvelopeView view;
        M copy;
        // The order matters: each test fills what the next ones use, first written, then view,
        // then copy, and || stops at the first failure.
        if (!serializeToArray(message, &payload[0], written) || written != size ||
            !splitEnvelope(payload.data(), written, view) || view.name != message->GetTypeName() ||
            !copy.ParseFromArray(view.body, static_cast<int>(view.bodySize)) || !isEqual(message, &copy)) {
            std::abort();
        }
    }

    // Recurses because a descriptor lists only its direct children. Full names keep
    // Scanner.Request and Authorization.Request apart.
    static void addTypes(const google::protobuf::Descriptor* type, std::set<std::string>& out) {
        out.insert(type->full_name());
        for (int i = 0; i < type->nested_type_count(); ++i) {
            addTypes(type->nested_type(i), out);
        }
    }
    static std::set<std::string> schemaTypes() {
        std::set<std::string> types;
        // One type from each schema file is enough to reach its file descriptor. Imports are not
        // followed, so a further schema file needs an entry here.
        for (const auto* file : {qvs_ipc::Ping::descriptor()->file(), qvs_ipc::LanguagePage::descriptor()->file()}) {
            for (int i = 0; i < file->message_type_count(); ++i) {
                addTypes(file->message_type(i), types);
            }
        }
        return types;
    }
};
