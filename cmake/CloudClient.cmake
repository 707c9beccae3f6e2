# The Firestore v1 gRPC client code, generated at build time from the .proto files of the npm
# package pinned in tools/firestore-protos (its package-lock.json holds the version and hash).
# The package is installed into the build folder, so the source tree stays clean.
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(QV_NPM npm REQUIRED)
find_program(QV_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

set(qv_proto_pkg ${CMAKE_SOURCE_DIR}/tools/firestore-protos)
set(qv_proto_npm ${CMAKE_BINARY_DIR}/firestore-protos)
set(qv_proto_root ${qv_proto_npm}/node_modules/@google-cloud/firestore/build/protos)
set(qv_proto_out ${CMAKE_BINARY_DIR}/firestore-protos-gen)
set(qv_proto_stamp ${qv_proto_npm}/installed.stamp)

add_custom_command(
  OUTPUT ${qv_proto_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_proto_npm}
  COMMAND ${CMAKE_COMMAND} -E copy ${qv_proto_pkg}/package.json ${qv_proto_pkg}/package-lock.json
          ${qv_proto_npm}
  COMMAND ${QV_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${qv_proto_stamp}
  WORKING_DIRECTORY ${qv_proto_npm}
  DEPENDS ${qv_proto_pkg}/package.json ${qv_proto_pkg}/package-lock.json
  COMMENT "Installing the pinned Firestore .proto files"
  VERBATIM)

# The messages the v1 service needs; the well-known types come with libprotobuf.
set(qv_protos
  google/api/annotations.proto google/api/client.proto google/api/field_behavior.proto
  google/api/http.proto google/api/launch_stage.proto google/api/resource.proto
  google/api/routing.proto google/rpc/status.proto google/type/latlng.proto
  google/firestore/v1/aggregation_result.proto google/firestore/v1/bloom_filter.proto
  google/firestore/v1/common.proto google/firestore/v1/document.proto
  google/firestore/v1/explain_stats.proto google/firestore/v1/pipeline.proto
  google/firestore/v1/query.proto google/firestore/v1/query_profile.proto
  google/firestore/v1/write.proto google/firestore/v1/firestore.proto)

set(qv_proto_sources)
set(qv_proto_inputs)
foreach(p IN LISTS qv_protos)
  string(REGEX REPLACE "\\.proto$" "" base ${p})
  list(APPEND qv_proto_sources ${qv_proto_out}/${base}.pb.cc ${qv_proto_out}/${base}.pb.h)
  list(APPEND qv_proto_inputs ${qv_proto_root}/${p})
endforeach()
set(qv_grpc_sources ${qv_proto_out}/google/firestore/v1/firestore.grpc.pb.cc
                    ${qv_proto_out}/google/firestore/v1/firestore.grpc.pb.h)

add_custom_command(
  OUTPUT ${qv_proto_sources} ${qv_grpc_sources}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_proto_out}
  COMMAND protobuf::protoc -I${Protobuf_INCLUDE_DIRS} -I${qv_proto_root} --cpp_out=${qv_proto_out}
          ${qv_protos}
  COMMAND protobuf::protoc -I${Protobuf_INCLUDE_DIRS} -I${qv_proto_root} --grpc_out=${qv_proto_out}
          --plugin=protoc-gen-grpc=${QV_GRPC_CPP_PLUGIN} google/firestore/v1/firestore.proto
  WORKING_DIRECTORY ${qv_proto_root}
  DEPENDS ${qv_proto_stamp}
  COMMENT "Generating the Firestore v1 client code"
  VERBATIM)

add_library(quorvel_firestore_proto STATIC ${qv_proto_sources} ${qv_grpc_sources})
target_include_directories(quorvel_firestore_proto SYSTEM PUBLIC ${qv_proto_out})
target_link_libraries(quorvel_firestore_proto PUBLIC protobuf::libprotobuf gRPC::grpc++)
# Generated code: not held to our warning flags.
target_compile_options(quorvel_firestore_proto PRIVATE -w)
set_target_properties(quorvel_firestore_proto PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)

# The cloud options that other programs build in are settings: their defaults are the
# QV_FIREBASE_* cache variables (the older QV_DEFAULT_FIREBASE_PROJECT_ID and
# QV_DEFAULT_FIREBASE_API_KEY still fill a blank one), each replaced at run time by the
# QUORVEL_FIREBASE_* environment variable of the same name.
function(qv_cloud_defaults target)
  set(defs)
  foreach(option API_KEY APP_ID MESSAGING_SENDER_ID PROJECT_ID AUTH_DOMAIN STORAGE_BUCKET)
    set(value "${QV_FIREBASE_${option}}")
    if(value STREQUAL "" AND DEFINED QV_DEFAULT_FIREBASE_${option})
      set(value "${QV_DEFAULT_FIREBASE_${option}}")
    endif()
    list(APPEND defs QV_DEFAULT_FIREBASE_${option}="${value}")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${defs})
endfunction()
