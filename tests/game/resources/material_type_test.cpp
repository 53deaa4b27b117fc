// The material resource type: record versions 0 to 10 and the derived stage words.
#include <gtest/gtest.h>

#include <bit>

#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/texture_type.h"
#include "tests/game/resources/resource_fixture.h"

namespace res_test {
namespace {

// Builds material records of versions 0 to 10 as packages, loads them through the resource system
// and compares the resulting fields with the values expected for that version. A test fills a head
// and a tail structure, `load` wraps them in a one-record package and returns a handle, and `m`
// gives the material behind that handle. Every load uses the same name, so a test releases its
// handle before it loads the next version; otherwise the material still live under that name could
// be found instead. Live counts and reference counts then show whether the stage resources went
// away with their owner.
class Materials : public ResourceTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the types are registered. The texture type is needed as
    // well, because a material record holds its stages' textures as nested records.
    ResourceTest::SetUp();
    register_txr_type();
    register_mtl_type();
  }
  // A material record of version v: textures (or probes) for the stages listed in `textured`
  // (others absent).
  static void material(PackageWriter& w, const std::string& name, uint32_t v, const MtlColours& c, const MtlStages& s,
                       std::vector<bool> textured = {true, false, true, true}, bool probes = false) {
    const size_t r = w.begin_record(MTL_TYPE, name, v);
    write_mtl_head(w, v, c);
    // The version decides how many stages are written, so the later items of `textured` go unused
    // in old versions: stage 2 is written only from version 5 on.
    for (uint32_t i = 0; i < mtl_texture_count(v); ++i) {
      if (!textured[i]) {
        // A stage without a resource still takes its place in the record, so that the stages after
        // it keep their index.
        w.absent();
        continue;
      }
      if (probes) {
        // Probes need `register_probe` to have run first, which `SetUp` does not do.
        probe_record(w, "p" + std::to_string(i), 100 + i);
        continue;
      }
      const size_t t = w.begin_record(TXR_TYPE, "t" + std::to_string(i), 7);
      write_txr_head(w, 7, 0, 0, 0, 1.0f);
      const size_t b = w.begin_block(P_BLOCK, 1);
      write_txr_image(w, 1, 1, 0x06, {std::vector<uint8_t>(4, 1)});  // one A8R8G8B8 texel
      // The block closes before the texture record around it, and that before the material's own
      // record, which still has its tail to come.
      w.end_block(b);
      w.end_record(t);
    }
    write_mtl_tail(w, v, s);
    w.end_record(r);
  }
  uint32_t load(uint32_t v, const MtlColours& c, const MtlStages& s,
                std::vector<bool> textured = {true, false, true, true}, bool probes = false) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    material(w, "m", v, c, s, textured, probes);
    w.trailer();
    put_package(P_FOLDER_MTL, "m", "mtl", w);
    return find_or_load_resource(MTL_TYPE, text("m"));
  }
  MaterialResource& m(uint32_t h) { return guest_ref<MaterialResource>(resource_payload(h)); }
  // The fields set here get values that can mostly be told apart, so a field read from the wrong
  // place shows up. The two speeds are small raw words, compared later by their bits and not as
  // numbers.
  static MtlColours colours() {
    MtlColours c;
    c.diffuse[0] = 0.25f;
    c.colour1[0] = 0.5f;
    c.emissive[2] = 0.75f;
    c.opacity = 0.5f;
    c.extra_a = 0xA;
    c.state_value = 0x5;
    c.extra_b = 0xB;
    c.extra_c = 0xC;
    c.material_options = 0x1;
    c.stage0_speed[0] = 0x11;
    c.stage0_speed[1] = 0x22;
    return c;
  }
};

TEST_F(Materials, EveryVersionReadsItsFieldsInPlace) {
  for (uint32_t v = 0; v <= 10; ++v) {
    SCOPED_TRACE(v);
    MtlStages s;
    s.translucent = 7;
    s.stage_words[3] = 0x2;
    s.stage_anim[1][2] = 3.0f;
    const uint32_t h = load(v, colours(), s);
    ASSERT_NE(h, 0u);
    const MaterialResource& r = m(h);
    EXPECT_EQ(r.diffuse[0], 0.25f);
    EXPECT_EQ(r.colour1[0], v < 9 ? 0.25f : 0.5f);  // below 9: colour 1 = diffuse
    EXPECT_EQ(r.emissive[2], 0.75f);
    EXPECT_EQ(r.opacity, 0.5f);
    EXPECT_EQ(r.material_options, v >= 8 ? 1u : 0u);
    EXPECT_EQ(r.extra_a, 0xAu);
    EXPECT_EQ(r.state_value, v >= 3 ? 5u : 0u);
    EXPECT_EQ(r.extra_b, 0xBu);
    EXPECT_EQ(r.extra_c, 0xCu);
    EXPECT_EQ(r.translucent, v >= 2 ? 7u : 0u);
    EXPECT_NE(r.stage_textures[0], 0u);
    EXPECT_EQ(r.stage_textures[1], 0u);
    EXPECT_EQ(r.stage_textures[2] != 0, v >= 5);
    // Below version 6 the word is derived, and is 3 because stage 0 has a texture here; from 6 on
    // it is the stored word, left at 0 in this test.
    EXPECT_EQ(r.stage_words[0], v < 6 ? 3u : 0u);
    EXPECT_EQ(r.stage_words[3], v >= 6 ? 2u : 0u);
    EXPECT_EQ(r.stage_anim[1][2], v >= 7 ? 3.0f : 0.0f);
    // Below version 7 the head's first speed word ends up here with its bits unchanged, hence the
    // comparison as an integer.
    EXPECT_EQ(std::bit_cast<uint32_t>(r.stage_anim[0][0]), v < 7 ? 0x11u : 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.texcoord_words[i], i);
    EXPECT_EQ(mtl_memory_size(h, resource_payload(h), 0), 176u);
    // With an argument the four stages' resources count too, and only they: a stage word that
    // holds a handle's value is not a resource of the material's.
    uint32_t stages = 0;
    for (const uint32_t t : r.stage_textures) stages += resource_memory_size(t, 1);
    ASSERT_GT(stages, 0u);
    // This puts a real texture handle into a word that is not a stage resource. If the size took
    // it for one, the total would exceed 176 + `stages` by that texture's size.
    guest_ref<MaterialResource>(resource_payload(h)).stage_words[0] = r.stage_textures[0];
    EXPECT_EQ(mtl_memory_size(h, resource_payload(h), 1), 176u + stages);
    release_resource(h);
    EXPECT_EQ(live(MTL_TYPE), 0);
    EXPECT_EQ(live(TXR_TYPE), 0);
  }
}

// A record naming a live material (of any version) re-reads it in place: the live material keeps
// its fields, each of its stage resources is re-read once, and the stream goes on right after the
// record, so that the outer material that holds it as its first stage's resource reads its own
// fields after it. The stage resources are probes here, which count their re-reads.
TEST_F(Materials, ARecordNamingALiveMaterialIsPassedOverAtEveryVersion) {
  register_probe();
  for (uint32_t v = 0; v <= 10; ++v) {
    SCOPED_TRACE(v);
    MtlStages s;
    s.translucent = 7;
    const std::vector<bool> staged = {true, true, false, true};
    const uint32_t h = load(v, colours(), s, staged, true);
    ASSERT_NE(h, 0u);
    const uint32_t first_texture = m(h).stage_textures[0];
    MtlColours outer_colours;
    outer_colours.diffuse[0] = 0.125f;
    outer_colours.extra_a = 0x5A;
    MtlStages outer_stages;
    outer_stages.translucent = 9;
    outer_stages.stage_words[2] = 0x44;
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(MTL_TYPE, "outer", 10);
    write_mtl_head(w, 10, outer_colours);
    MtlColours other = colours();
    other.diffuse[0] = 0.875f;  // the live material must not take the record's values
    material(w, "m", v, other, s, staged, true);
    // The nested material already fills stage 0, so the absent stages start at 1.
    for (uint32_t i = 1; i < mtl_texture_count(10); ++i) w.absent();
    write_mtl_tail(w, 10, outer_stages);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_MTL, "outer", "mtl", w);
    const uint32_t outer = find_or_load_resource(MTL_TYPE, text("outer"));
    ASSERT_NE(outer, 0u);
    EXPECT_EQ(m(outer).stage_textures[0], h);
    EXPECT_EQ(m(outer).diffuse[0], 0.125f);
    EXPECT_EQ(m(outer).extra_a, 0x5Au);
    // These two come from the tail, after the nested record: a reader that stopped short of that
    // record's end or ran past it would get other values here.
    EXPECT_EQ(m(outer).translucent, 9u);
    EXPECT_EQ(m(outer).stage_words[2], 0x44u);
    EXPECT_EQ(m(h).diffuse[0], 0.25f);
    EXPECT_EQ(m(h).stage_textures[0], first_texture);
    for (uint32_t i = 0; i < mtl_texture_count(v); ++i) {
      const uint32_t stage = m(h).stage_textures[i];
      EXPECT_EQ(stage != 0, staged[i]) << i;
      if (stage) {
        EXPECT_EQ(guest_ref<Probe>(resource_payload(stage)).reloads, 1u) << i;
      }
    }
    // One reference is from the load above and one from the outer material's first stage;
    // releasing the outer one gives the second back.
    EXPECT_EQ(refs(h), 2);
    release_resource(outer);
    release_resource(h);
    EXPECT_EQ(live(MTL_TYPE), 0);
    EXPECT_EQ(live(), 0);
  }
}

// Below version 6 the first stage's word comes from whether the stage has a texture.
TEST_F(Materials, OldVersionsDeriveTheFirstStageWord) {
  // The first and last version that derive the word are tried; without a texture it is 1, against
  // 3 with one.
  for (uint32_t v : {0u, 5u}) {
    SCOPED_TRACE(v);
    const uint32_t h = load(v, colours(), MtlStages{}, {false, false, true, true});
    ASSERT_NE(h, 0u);
    EXPECT_EQ(m(h).stage_textures[0], 0u);
    EXPECT_EQ(m(h).stage_words[0], 1u);
    release_resource(h);
  }
}

// Below version 8 flag bit 9 makes stage 1's word 0x80000004. Bit 31 of a stage word in turn sets
// bit 16 of that stage's coordinate word, giving 0x00010001 for stage 1, unless bit 26 is set too.
// A stored coordinate word keeps its upper half while its low part becomes the stage index:
// 0x00030007 on stage 2 turns into 0x00030002.
TEST_F(Materials, DerivedStageAndCoordinateWords) {
  struct Case {
    const char* what;
    uint32_t version, flags, stage1_word, stored_tc2;
    uint32_t expect_stage1, expect_tc1, expect_tc2;
    // Only the row with bit 31 on the first stage gives these two; the other rows leave them at 0.
    uint32_t stage0_word = 0, expect_tc0 = 0;
  } cases[] = {
      {"v3, bit 9: projected stage 1", 3, 0x200, 0, 0, 0x80000004u, 0x00010001u, 2},
      {"v3, bits 9 and 10 clear", 3, 0, 0, 0, 0, 1, 2},
      {"v5, bit 9 wins over bit 10", 5, 0x600, 0, 0, 0x80000004u, 0x00010001u, 2},
      {"v8, bits 31 and 26", 8, 0, 0x84000000u, 0, 0x84000000u, 1, 2},
      {"v8, bit 31 alone", 8, 0, 0x80000000u, 0, 0x80000000u, 0x00010001u, 2},
      {"v7, bit 31 on the first stage", 7, 0, 0, 0, 0, 1, 2, 0x80000000u, 0x00010000u},
      {"v9, stored coordinate words get their stage", 9, 0, 0, 0x00030007u, 0, 1, 0x00030002u},
      {"v10, stored coordinate words get their stage", 10, 0, 0, 0x00010005u, 0, 1, 0x00010002u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MtlColours col = colours();
    col.material_flags = c.flags;
    MtlStages s;
    s.stage_words[0] = c.stage0_word;
    s.stage_words[1] = c.stage1_word;
    s.texcoord_words[2] = c.stored_tc2;
    const uint32_t h = load(c.version, col, s);
    EXPECT_EQ(m(h).stage_words[1], c.expect_stage1);
    EXPECT_EQ(m(h).texcoord_words[0], c.expect_tc0);
    EXPECT_EQ(m(h).texcoord_words[1], c.expect_tc1);
    EXPECT_EQ(m(h).texcoord_words[2], c.expect_tc2);
    release_resource(h);
  }
}

TEST_F(Materials, BlendedMaterialBelowFullOpacityIsTranslucent) {
  for (const float opacity : {0.5f, 1.0f}) {
    MtlColours col = colours();
    col.material_flags = 1;
    col.opacity = opacity;
    MtlStages s;
    // The record itself stores 0, so the 1 expected at opacity 0.5 can only be derived from the
    // flag and the opacity; at 1.0 the stored 0 stays.
    s.translucent = 0;
    const uint32_t h = load(10, col, s);
    EXPECT_EQ(m(h).translucent, opacity < 1.0f ? 1u : 0u);
    release_resource(h);
  }
}

// An instance shares the texture handle but takes a reference of its own: the count goes from 1 to
// 2, back to 1 when the instance is released, and the texture goes with the source material.
TEST_F(Materials, InstancesHoldTheirOwnTextureReferences) {
  const uint32_t h = load(10, colours(), MtlStages{});
  const uint32_t t0 = m(h).stage_textures[0];
  EXPECT_EQ(refs(t0), 1);
  const uint32_t inst = instantiate_resource(h);
  EXPECT_EQ(m(inst).stage_textures[0], t0);
  EXPECT_EQ(refs(t0), 2);
  release_resource(inst);
  EXPECT_EQ(refs(t0), 1);
  release_resource(h);
  EXPECT_EQ(live(TXR_TYPE), 0);
}

}  // namespace
}  // namespace res_test
