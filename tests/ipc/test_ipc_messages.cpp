// The qvs_ipc schema: the generated descriptors match the agreed schema field by field, and a
// few messages encode and decode as every peer expects.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "agreed_schema.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;

// Gives two lower-case digits per byte with single spaces between, so the bytes 0a 00 become "0a
// 00" and an empty string stays empty.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xff held in a signed char would be negative, and
    // so would the index from the shift.
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Counts {
    int messages = 0;
    int enums = 0;
    int fields = 0;
};

// Adds one message and, by recursion, the messages nested in it at any depth. The totals
// accumulate in counts, which the caller sets up.
void count(const Descriptor* message, Counts& counts) {
    ++counts.messages;
    counts.enums += message->enum_type_count();
    counts.fields += message->field_count();
    for (int i = 0; i < message->nested_type_count(); ++i) {
        count(message->nested_type(i), counts);
    }
}

Counts countFile(const FileDescriptor* file) {
    Counts counts;
    // Enums declared at file level belong to no message, so the recursion would miss them; they
    // form the starting value.
    counts.enums = file->enum_type_count();
    for (int i = 0; i < file->message_type_count(); ++i) {
        count(file->message_type(i), counts);
    }
    return counts;
}

// Drops the package so that rows read like the agreed table: "qvs_ipc.Data.ClearTableRequest"
// becomes "Data.ClearTableRequest". A name from another package stays whole and would stand out as
// a difference.
std::string relative(const std::string& fullName) {
    const std::string package = "qvs_ipc.";
    return fullName.compare(0, package.size(), package) == 0 ? fullName.substr(package.size()) : fullName;
}

const char* labelOf(const google::protobuf::FieldDescriptor* field) {
    switch (field->label()) {
        case google::protobuf::FieldDescriptor::LABEL_REQUIRED:
            return "required";
        case google::protobuf::FieldDescriptor::LABEL_REPEATED:
            return "repeated";
        default:
            return "optional";
    }
}

// Returns the default as text if the schema spells one out, otherwise an empty string, which
// fieldRow takes as a sign to leave the default out.
std::string explicitDefault(const google::protobuf::FieldDescriptor* field) {
    using google::protobuf::FieldDescriptor;
    // True only for a default written in the schema. The value a field falls back to otherwise,
    // such as 0 or the first enum value, does not count.
    if (!field->has_default_value()) {
        return "";
    }
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_ENUM:
            return field->default_value_enum()->name();
        case FieldDescriptor::CPPTYPE_STRING:
            return field->default_value_string();
        case FieldDescriptor::CPPTYPE_BOOL:
            return field->default_value_bool() ? "true" : "false";
        default:
            return "(a number)";  // the agreed schema has none
    }
}

// One schema as rows of text: messages, fields and enums in file order.
struct SchemaRows {
    // Rows are compared by position, so both sides have to fill these lists in the same order.
    std::vector<std::string> messages, fields, enums;
};

// Both sides format their fields here, so a difference between rows is one of content and not of
// spacing. The row for field 2 of the clear reply begins "Data.ClearTableReply 2 result required
// Result".
std::string fieldRow(const std::string& message, int number, const std::string& name, const std::string& label,
                     const std::string& type, const std::string& defaultValue) {
    return message + " " + std::to_string(number) + " " + name + " " + label + " " + type +
           (defaultValue.empty() ? "" : " [default " + defaultValue + "]");
}

// Writes the values in declaration order with their numbers, so a renumbered, renamed or moved
// value changes the row.
std::string enumRow(const google::protobuf::EnumDescriptor* e) {
    std::string row = relative(e->full_name()) + ":";
    for (int i = 0; i < e->value_count(); ++i) {
        row += " " + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
    }
    return row;
}

// Goes depth first: a message adds its own name, fields and enums before its nested messages are
// visited. The agreed table has to list its entries in this order.
void collect(const Descriptor* message, SchemaRows& rows) {
    rows.messages.push_back(relative(message->full_name()));
    for (int i = 0; i < message->field_count(); ++i) {
        const auto* field = message->field(i);
        // For a message or enum field type_name() says just "message" or "enum", so the branches
        // below replace it with the name of the type. Scalars keep theirs, for example "int32".
        std::string type = field->type_name();
        // message_type() is null unless the field holds a message, and enum_type() is null unless
        // it holds an enum, so the pointers double as the test.
        if (field->message_type()) {
            type = relative(field->message_type()->full_name());
        } else if (field->enum_type()) {
            type = relative(field->enum_type()->full_name());
        }
        rows.fields.push_back(fieldRow(relative(message->full_name()), field->number(), field->name(), labelOf(field),
                                       type, explicitDefault(field)));
    }
    for (int i = 0; i < message->enum_type_count(); ++i) {
        rows.enums.push_back(enumRow(message->enum_type(i)));
    }
    for (int i = 0; i < message->nested_type_count(); ++i) {
        collect(message->nested_type(i), rows);
    }
}

// File-level enums come after all those found inside messages; the agreed table must place them
// last too.
SchemaRows generatedRows(const FileDescriptor* file) {
    SchemaRows rows;
    for (int i = 0; i < file->message_type_count(); ++i) {
        collect(file->message_type(i), rows);
    }
    for (int i = 0; i < file->enum_type_count(); ++i) {
        rows.enums.push_back(enumRow(file->enum_type(i)));
    }
    return rows;
}

// Turns the hand-kept table into the same rows. Its names are used as they are, without the
// package, which is why the generated side has to shorten its own.
SchemaRows agreedRows(const agreed_schema::File& file) {
    SchemaRows rows;
    rows.messages.assign(file.messages.begin(), file.messages.end());
    for (const auto& f : file.fields) {
        rows.fields.push_back(fieldRow(f.message, f.number, f.name, f.label, f.type, f.defaultValue));
    }
    for (const auto& e : file.enums) {
        // Repeats the format of enumRow by hand, as the table offers no descriptor to pass to it;
        // the two must be changed together.
        std::string row = std::string(e.name) + ":";
        for (const auto& [name, number] : e.values) {
            row += std::string(" ") + name + "=" + std::to_string(number);
        }
        rows.enums.push_back(row);
    }
    return rows;
}

// Names each row that differs, so a failure says which field changed and how.
void expectSameRows(const std::vector<std::string>& generated, const std::vector<std::string>& agreed,
                    const char* what) {
    EXPECT_EQ(generated.size(), agreed.size()) << what;
    // Runs to the end of the longer list and puts "(none)" for what the other lacks. A row
    // inserted in the middle therefore makes the rows after it differ too, so the first one
    // reported is the one to look at.
    for (size_t i = 0; i < std::max(generated.size(), agreed.size()); ++i) {
        const std::string have = i < generated.size() ? generated[i] : "(none)";
        const std::string want = i < agreed.size() ? agreed[i] : "(none)";
        EXPECT_EQ(have, want) << what << " row " << i;
    }
}

// Every message, field (number, name, label, type, explicit default) and enum value, in order,
// against the agreed table: a field turned from required to optional or from int32 to uint32
// fails here. The serialised descriptor's size and the counts cross-check the table itself.
TEST(Schema, DescriptorsMatchTheAgreedSchema) {
    // A file's descriptor can be reached from any message in it; Handshake and
    // GetActiveConfiguration just stand for their files.
    const std::pair<const FileDescriptor*, const agreed_schema::File*> files[] = {
        {qvs_ipc::Handshake::descriptor()->file(), &agreed_schema::common()},
        {qvs_ipc::GetActiveConfiguration::descriptor()->file(), &agreed_schema::config()},
    };
    for (const auto& [file, agreed] : files) {
        SCOPED_TRACE(file->name());
        EXPECT_EQ(file->name(), agreed->name);
        const SchemaRows have = generatedRows(file);
        const SchemaRows want = agreedRows(*agreed);
        expectSameRows(have.messages, want.messages, "messages");
        expectSameRows(have.fields, want.fields, "fields");
        expectSameRows(have.enums, want.enums, "enums");
    }
}

// Checks totals independently of the row comparison, so a change made to both the schema and the
// agreed table is still noticed here.
TEST(Schema, DescriptorSizesAndCounts) {
    struct Case {
        const FileDescriptor* file;
        // The size of the whole serialised descriptor also reacts to things the rows leave out,
        // such as options.
        size_t descriptorBytes;
        // Totals over the file, with nested messages and their enums and fields included.
        int messages, enums, fields;
    };
    const Case cases[] = {
        {qvs_ipc::Handshake::descriptor()->file(), 3981, 44, 6, 125},
        {qvs_ipc::GetActiveConfiguration::descriptor()->file(), 2850, 34, 3, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file->name());
        google::protobuf::FileDescriptorProto proto;
        c.file->CopyTo(&proto);
        EXPECT_EQ(proto.SerializeAsString().size(), c.descriptorBytes);
        EXPECT_EQ(c.file->package(), "qvs_ipc");
        // Both files stand alone and import nothing, so neither can be changed through a third
        // one.
        EXPECT_EQ(c.file->dependency_count(), 0);
        const Counts counts = countFile(c.file);
        EXPECT_EQ(counts.messages, c.messages);
        EXPECT_EQ(counts.enums, c.enums);
        EXPECT_EQ(counts.fields, c.fields);
    }
}

// These names travel in the envelope and select the handler, so they are part of the protocol:
// points between the levels, where the C++ classes have underscores.
TEST(Schema, FullTypeNamesNameNestedMessagesWithPoints) {
    EXPECT_EQ(qvs_ipc::Data_ClearTableRequest().GetTypeName(), "qvs_ipc.Data.ClearTableRequest");
    EXPECT_EQ(qvs_ipc::GetProcessesReply_Process().GetTypeName(), "qvs_ipc.GetProcessesReply.Process");
    EXPECT_EQ(qvs_ipc::GetActiveConfiguration().GetTypeName(), "qvs_ipc.GetActiveConfiguration");
    // The spelling is the one in the schema and is pinned as it stands.
    EXPECT_EQ(qvs_ipc::Result_Name(qvs_ipc::NOT_IMPEMENTED), "NOT_IMPEMENTED");
}

// Holds the body bytes for some typical messages. The first byte of a field is number * 8 + wire
// type: 0a is field 1 and 12 is field 2, both length-delimited, and 10 is field 2 as a varint.
TEST(Schema, GoldenEncodings) {
    qvs_ipc::Data_ClearTableRequest clear;
    clear.set_dbname("vexdblogs");
    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name("LogViwerClient");
    qvs_ipc::Handshake emptyName;
    // Set to an empty string, which is not the same as unset: the field is written with length 0
    // as "0a 00", while an unset one writes nothing.
    emptyName.set_ipc_name("");
    qvs_ipc::Ping ping;
    ping.set_ipc_name("IPCPingThread");
    qvs_ipc::Data_ClearTableReply reply;
    reply.set_dbname("vexdblogs");
    // OK has the number 0 and is still written, as "10 00", because the field was set explicitly.
    reply.set_result(qvs_ipc::OK);
    qvs_ipc::CloudAlert_Request alert;
    alert.set_path("p");
    // A negative int32 is widened to 64 bits before encoding, so -1 takes ten bytes: nine times
    // ff, then 01.
    alert.set_pid(-1);
    qvs_ipc::ActiveConfiguration emptyData;
    emptyData.set_data("");
    // The repeated value and the empty entry must both survive, in the order they were added.
    qvs_ipc::ConfigurationsList names;
    names.add_names("b");
    names.add_names("");
    names.add_names("b");

    struct Case {
        const char* name;
        // A reference, as messages of different types share the table. The unnamed messages below
        // live as long as the array because they are bound in its braced initialiser.
        const google::protobuf::MessageLite& message;
        std::string expected;
    };
    const Case cases[] = {
        {"ClearTableRequest", clear, "0a 09 76 65 78 64 62 6c 6f 67 73"},
        {"Handshake", handshake, "0a 0e 4c 6f 67 56 69 77 65 72 43 6c 69 65 6e 74"},
        {"Handshake unset", qvs_ipc::Handshake(), ""},
        {"Handshake set to empty", emptyName, "0a 00"},
        {"Ping", ping, "0a 0d 49 50 43 50 69 6e 67 54 68 72 65 61 64"},
        {"ClearTableReply with OK", reply, "0a 09 76 65 78 64 62 6c 6f 67 73 10 00"},
        {"negative int32", alert, "0a 01 70 10 ff ff ff ff ff ff ff ff ff 01"},
        {"ActiveConfiguration unset", qvs_ipc::ActiveConfiguration(), ""},
        {"ActiveConfiguration set to empty", emptyData, "0a 00"},
        {"repeated strings keep order", names, "12 01 62 12 00 12 01 62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(c.message.SerializeAsString()), c.expected);
    }
}

// Shows when a message counts as complete. Required fields of a sub-message matter only if that
// sub-message is present.
TEST(Schema, RequiredFieldsDecideInitialisation) {
    struct Case {
        const char* name;
        // Builds its message when called, so a case may take several steps and shares nothing with
        // the others.
        std::function<bool()> initialised;
        bool expected;
    };
    const Case cases[] = {
        {"RemovedRows without count",
         [] {
             qvs_ipc::Data_RemovedRows rows;
             rows.set_dbname("d");
             rows.set_dbtable("t");
             rows.set_firstid(1);
             rows.set_lastid(2);
             return rows.IsInitialized();
         },
         false},
        {"RemovedRows with all five",
         [] {
             qvs_ipc::Data_RemovedRows rows;
             rows.set_dbname("d");
             rows.set_dbtable("t");
             rows.set_firstid(1);
             rows.set_lastid(2);
             rows.set_count(3);
             return rows.IsInitialized();
         },
         true},
        {"a Process without pid",
         [] {
             qvs_ipc::GetProcessesReply reply;
             // The entry has a name but no pid, and one incomplete element makes the whole reply
             // incomplete. The empty list further down passes.
             reply.add_processes()->set_name("x");
             return reply.IsInitialized();
         },
         false},
        {"an empty process list", [] { return qvs_ipc::GetProcessesReply().IsInitialized(); }, true},
        {"Scanner request without a profile",
         [] {
             qvs_ipc::Scanner_Request request;
             request.set_action(qvs_ipc::Scanner_Action_START);
             return request.IsInitialized();
         },
         true},
        {"Scanner request whose profile lacks uuid",
         [] {
             qvs_ipc::Scanner_Request request;
             request.set_action(qvs_ipc::Scanner_Action_START);
             // Calling mutable_profile creates the profile, and from then on its required uuid is
             // missed. The case before leaves the profile out and is complete.
             request.mutable_profile()->set_flag(qvs_ipc::Scanner_Flag_USER);
             return request.IsInitialized();
         },
         false},
        {"a fresh RealtimeStatusReply", [] { return qvs_ipc::RealtimeStatusReply().IsInitialized(); }, false},
        {"any configuration message", [] { return qvs_ipc::ProfileItems().IsInitialized(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.initialised(), c.expected);
    }
    // An unset enum field can be read and gives its default, even in a message that is not
    // complete; the reply above is one of those.
    EXPECT_EQ(qvs_ipc::RealtimeStatusReply().value(), qvs_ipc::RealtimeStatusReply_State_ACCORDING_CONFIG);
    EXPECT_EQ(qvs_ipc::CloudAlert_Reply().action(), qvs_ipc::CloudAlert_Reply_Action_IGNORE);
    EXPECT_EQ(qvs_ipc::ImportConfiguration().action_id(), qvs_ipc::ImportConfiguration_Action_ADD);
}

// Values outside a closed enum are kept as unknown fields: required enum fields then fail the
// parse, optional ones read their default, and either way the value is written back.
TEST(Schema, ValuesOutsideAnEnumGoToTheUnknownFields) {
    qvs_ipc::RealtimeStatusReply status;
    // Field 1 with the value 0, which this enum does not have. The length is passed explicitly
    // because the text contains a zero byte, where a plain literal would end.
    EXPECT_FALSE(status.ParseFromString(std::string("\x08\x00", 2)));
    EXPECT_FALSE(status.has_value());
    // The value was not lost: it sits among the unknown fields while has_value() says no.
    EXPECT_EQ(status.GetReflection()->GetUnknownFields(status).field_count(), 1);
    // The partial variant is needed because the required field still counts as missing. The two
    // bytes come back as they were read.
    EXPECT_EQ(hex(status.SerializePartialAsString()), "08 00");

    qvs_ipc::Data_ClearTableReply reply;
    // Reads as dbname "x", then field 2 with 0x0d = 13. The name is fine, but the required result
    // stays unset and so the parse fails.
    EXPECT_FALSE(reply.ParseFromString(std::string("\x0a\x01x\x10\x0d", 5)));  // result 13
    EXPECT_FALSE(reply.has_result());

    qvs_ipc::ProfileItem item;
    // 0x28 is field 5 as a varint (5 * 8 + 0). The field is optional, so the parse succeeds
    // although 4 is not one of its values.
    ASSERT_TRUE(item.ParseFromString(std::string("\x28\x04\x12\x01n", 5)));  // action_id 4, then name "n"
    EXPECT_EQ(item.action_id(), qvs_ipc::ProfileItem_Action_ADD);
    EXPECT_FALSE(item.has_action_id());
    EXPECT_EQ(hex(item.SerializeAsString()), "12 01 6e 28 04");  // known fields first

    qvs_ipc::Ping ping;
    // Ping has no field 2, so the value 7 is kept as unknown. It came first in the input but is
    // written after ipc_name, so a message passed on keeps its content and not necessarily its
    // byte order.
    ASSERT_TRUE(ping.ParseFromString(std::string("\x10\x07\x0a\x01p", 5)));  // unknown field 2
    EXPECT_EQ(hex(ping.SerializeAsString()), "0a 01 70 10 07");
}

}  // namespace
