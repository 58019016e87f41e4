# The sample images that the README and scripts/demo.sh run quillon on,
# assembled at build time by the project's test image builder. None of this
# needs GoogleTest, so a build without the test suite makes them too; the
# tests link the same builder. A cross build could not run the generator.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(support_dir ${PROJECT_SOURCE_DIR}/tests/support)
add_library(pe_builder STATIC
  ${support_dir}/pe_builder.cpp
  ${support_dir}/sample_images.cpp
  ${support_dir}/adversarial.cpp
  ${support_dir}/hostile_images.cpp
  ${support_dir}/hybrid_image.cpp
)
target_include_directories(pe_builder PUBLIC ${PROJECT_SOURCE_DIR}/tests)

add_executable(make_sample ${support_dir}/make_sample.cpp)
target_link_libraries(make_sample PRIVATE pe_builder)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/sample.dll ${PROJECT_BINARY_DIR}/sample32.dll
  COMMAND make_sample ${PROJECT_BINARY_DIR}/sample.dll ${PROJECT_BINARY_DIR}/sample32.dll
  DEPENDS make_sample
  COMMENT "Assembling the sample images")
add_custom_target(sample ALL DEPENDS ${PROJECT_BINARY_DIR}/sample.dll ${PROJECT_BINARY_DIR}/sample32.dll)
