<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Upload</source><translation>Tải lên</translation></message>
    <message><source>Uploaded</source><translation>Đã tải lên</translation></message>
    <message><source>Uploading</source><translation>Đang tải lên</translation></message>
    <message><source>File upload</source><translation>Tải tệp lên</translation></message>
    <message><source>Choose file: </source><translation>Chọn tệp: </translation></message>
    <message><source>Secure storage area</source><translation>Vùng lưu trữ an toàn</translation></message>
    <message><source>Choose Nuvexa Folder</source><translation>Chọn thư mục Nuvexa</translation></message>
    <message><source>Nuvexa Folder: </source><translation>Thư mục Nuvexa: </translation></message>
    <message><source>I agree to the terms of Nuvexa</source><translation>Tôi đồng ý với các điều khoản của Nuvexa</translation></message>
    <message><source>Cancel</source><translation>Hủy</translation></message>
    <message><source>Message</source><translation>Thông báo</translation></message>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>Name</source><translation>Tên</translation></message>
    <message><source>Size</source><translation>Kích thước</translation></message>
    <message><source>Upload location</source><translation>Vị trí tải lên</translation></message>
    <message><source>Status</source><translation>Trạng thái</translation></message>
    <message><source>Link Code</source><translation>Mã liên kết</translation></message>
    <message><source>Please click the upload button in the right corner</source><translation>Vui lòng nhấn nút tải lên ở góc phải</translation></message>
    <message><source>Or</source><translation>Hoặc</translation></message>
    <message><source>Drop file here</source><translation>Thả tệp vào đây</translation></message>
    <message><source>Delete</source><translation>Xóa</translation></message>
    <message><source>Download</source><translation>Tải xuống</translation></message>
    <message><source>Copy link code</source><translation>Sao chép mã liên kết</translation></message>
    <message><source>Waiting</source><translation>Đang chờ</translation></message>
    <message><source>Uploading ...</source><translation>Đang tải lên ...</translation></message>
    <message><source>Paused</source><translation>Tạm dừng</translation></message>
    <message><source>Upload completed</source><translation>Tải lên hoàn tất</translation></message>
    <message><source>Request timeout</source><translation>Hết thời gian yêu cầu</translation></message>
    <message><source>Error network</source><translation>Lỗi mạng</translation></message>
    <message><source>Server busy</source><translation>Máy chủ bận</translation></message>
    <message><source>Pause</source><translation>Tạm dừng</translation></message>
    <message><source>Resume</source><translation>Tiếp tục</translation></message>
    <message><source>Re-upload</source><translation>Tải lên lại</translation></message>
    <message><source>Server error</source><translation>Lỗi máy chủ</translation></message>
    <message><source>Search</source><translation>Tìm kiếm</translation></message>
</context>
</TS>
