#pragma once
// The node catalogue a ComfyUI with the person-swap node packs answers, in
// object_info's form: ComfyUI's core classes from the built-in snapshot and the
// packs' classes the swap graphs use, each with its input names and outputs.

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyNodeInfo.h"
#include "support/GenerationStandIns.h"

namespace brevanto::testing {

inline Json swapNode(const std::vector<std::string>& required, const std::vector<std::string>& optional,
                     const std::vector<std::string>& outputs) {
  Json node = testing::comfyNode(required, optional);
  node["output"] = Json::array();
  for (const std::string& o : outputs) node["output"].push_back(o);
  return node;
}

// ComfyUI's core classes from the built-in snapshot and the node packs' classes the
// swap graphs use, in object_info's form.
inline Json swapNodeCatalogue() {
  Json info = Json::object();
  for (const auto& [name, node] : ComfyNodeInfo::snapshot().nodes) {
    std::vector<std::string> required, optional;
    for (const ComfyNodeInfo::Input& i : node.inputs) (i.optional ? optional : required).push_back(i.name);
    info[name] = swapNode(required, optional, node.outputs);
  }
  info["WanAnimateToVideo"] = swapNode({"positive", "negative", "vae", "width", "height", "length", "batch_size",
                                        "continue_motion_max_frames", "video_frame_offset"},
                                       {"clip_vision_output", "reference_image", "face_video", "pose_video",
                                        "background_video", "character_mask", "continue_motion"},
                                       {"CONDITIONING", "CONDITIONING", "LATENT", "INT", "INT", "INT"});
  info["TrimVideoLatent"] = swapNode({"samples", "trim_amount"}, {}, {"LATENT"});
  info["ImageFromBatch"] = swapNode({"image", "batch_index", "length"}, {}, {"IMAGE"});
  info["ImageBatch"] = swapNode({"image1", "image2"}, {}, {"IMAGE"});
  info["DWPreprocessor"] = swapNode({"image"},
                                    {"detect_hand", "detect_body", "detect_face", "resolution", "bbox_detector",
                                     "pose_estimator", "scale_stick_for_xinsr_cn"},
                                    {"IMAGE", "POSE_KEYPOINT"});
  info["DownloadAndLoadSAM2Model"] = swapNode({"model", "segmentor", "device", "precision"}, {}, {"SAM2MODEL"});
  info["Sam2Segmentation"] =
      swapNode({"sam2_model", "image", "keep_model_loaded"},
               {"coordinates_positive", "coordinates_negative", "bboxes", "individual_objects", "mask"}, {"MASK"});
  info["GrowMask"] = swapNode({"mask", "expand", "tapered_corners"}, {}, {"MASK"});
  info["BlockifyMask"] = swapNode({"masks", "block_size"}, {"device"}, {"MASK"});
  info["DrawMaskOnImage"] = swapNode({"image", "mask", "color"}, {"device"}, {"IMAGE"});
  info["FrameInterpolationModelLoader"] = swapNode({"model_name"}, {}, {"INTERP_MODEL"});
  info["FrameInterpolate"] = swapNode({"interp_model", "images", "multiplier"}, {}, {"IMAGE"});
  info["SAM3_VideoTrack"] = swapNode({"model", "images", "detection_threshold", "max_objects", "detect_interval"},
                                     {"conditioning"}, {"SAM3_TRACK"});
  info["SCAIL2ColoredMask"] =
      swapNode({"driving_track_data", "ref_track_data", "object_indices", "sort_by", "replacement_mode"}, {},
               {"IMAGE", "IMAGE"});
  info["WanSCAILToVideo"] =
      swapNode({"positive", "negative", "vae", "width", "height", "length", "batch_size", "pose_strength", "pose_start",
                "pose_end", "video_frame_offset", "previous_frame_count", "replacement_mode"},
               {"pose_video", "pose_video_mask", "reference_image", "reference_image_mask", "clip_vision_output"},
               {"CONDITIONING", "CONDITIONING", "LATENT"});
  info["ReferenceLatent"] = swapNode({"conditioning"}, {"latent"}, {"CONDITIONING"});
  info["CFGGuider"] = swapNode({"model", "positive", "negative", "cfg"}, {}, {"GUIDER"});
  info["ImageScaleToTotalPixels"] =
      swapNode({"image", "upscale_method", "megapixels"}, {"resolution_steps"}, {"IMAGE"});
  info["Flux2Scheduler"] = swapNode({"steps", "width", "height"}, {}, {"SIGMAS"});
  info["EmptyFlux2LatentImage"] = swapNode({"width", "height", "batch_size"}, {}, {"LATENT"});
  return info;
}

}  // namespace brevanto::testing
