#!/usr/bin/python3
"""Writes a tiny stand-in for the depth network, for the tests:

    make-tiny-depth-model.py OUT.onnx [--wrong-shape]

Its "depth" is the normalised red channel of the picture, so red things are near.
With --wrong-shape the depth plane comes out at half size, which the program must
refuse.
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out = sys.argv[1]
wrong = "--wrong-shape" in sys.argv[2:]
weights = numpy_helper.from_array(np.array([1, 0, 0], np.float32).reshape(1, 3, 1, 1), "w")
nodes = [helper.make_node("Conv", ["input", "w"], ["red"], kernel_shape=[1, 1])]
height, width = (196, 259) if wrong else (392, 518)
if wrong:
    nodes.append(helper.make_node("AveragePool", ["red"], ["depth"], kernel_shape=[2, 2], strides=[2, 2]))
else:
    nodes.append(helper.make_node("Identity", ["red"], ["depth"]))
graph = helper.make_graph(
    nodes, "tiny_depth",
    [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 392, 518])],
    [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 1, height, width])],
    [weights])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="brevanto-tests")
model.ir_version = 6
onnx.checker.check_model(model)
onnx.save(model, out)
