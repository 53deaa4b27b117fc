// Object framework: object records in level streams. A record names its group and
// class, carries a group and a class data version and its end position, and continues with a
// body that the class's stream_load routine reads; a record may instead refer back to an object
// created earlier from the same stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/resources/byte_stream.h"

// The byte stream belongs to the resource system; the framework reads records with its routines.
// The stream's object list, in the ByteStream record: a count and the address of an array of
// handles, in the order they were appended while reading.
constexpr uint32_t BYTE_STREAM_OBJECT_COUNT_OFFSET = offsetof(ByteStream, list_count);
constexpr uint32_t BYTE_STREAM_OBJECT_LIST_OFFSET = offsetof(ByteStream, list);

// Reads one record and returns the object it describes, or 0 (no object, a skipped record, or a
// damaged one, which is logged). A record nested deeper than OBJECT_RECORD_NEST_MAX is skipped to
// its end, with the records inside it, and logged.
uint32_t load_object_record(uint32_t stream);
// create_object, and a non-zero handle is appended to the stream's object list.
uint32_t create_loaded_object(uint32_t stream, uint32_t group, uint32_t cls, uint32_t data, uint32_t length);
